#!/bin/sh
# links_test.sh on a small tree of its own: it passes the links that work,
# and fails each broken one, naming it.
# Usage: links_fixture_test.sh LINKS_TEST
set -eu
links_test=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/docs"

cat >"$work/README.md" <<'EOF'
# Tagline files

Setext
======

## What's new? (v1.1)
## Usage
## Usage
## Your mail client → how
### `quento-sig --follow`, in brief

See [the guide](docs/guide.md), [its start](docs/guide.md#start-and-stop),
[both usages](#usage) [and](#usage-1), [news](#whats-new-v11), [the table](#your-mail-client--how),
[setext](<#setext>), [the option](#quento-sig---follow-in-brief "a title"), [a space](docs/a%20file.txt)
and ![a picture](docs/a%20file.txt).  Not checked: [web](https://example.org/x.md#y),
[mail](mailto:ann@example.org), [host](//example.org/x.md), `[code](nowhere.md)`.

```
[fenced](nowhere.md)
# Fenced heading
```

[reference]: docs/guide.md#start-and-stop
EOF
cat >"$work/docs/guide.md" <<'EOF'
# Start, and stop
Back to [the top](../README.md#tagline-files) and [the root](/README.md).
EOF
: >"$work/docs/a file.txt"

fail() {
  echo "FAIL: $*"
  exit 1
}

out=$(sh "$links_test" "$work" README.md docs/guide.md) || fail "working links fail:
$out"

# FILE LINK EXPECTED: a README whose one link is LINK fails with EXPECTED.
while IFS='|' read -r link expected; do
  # shellcheck disable=SC2016 # the backquotes are Markdown's
  printf '# Tagline files\n## Usage\n```\n# Fenced heading\n```\nSee [it](%s).\n' "$link" \
    >"$work/README.md"
  if out=$(sh "$links_test" "$work" README.md); then
    fail "$link passes"
  fi
  case $out in
    *"README.md:6: $link: $expected"*) ;;
    *) fail "$link: expected '$expected', got: $out" ;;
  esac
done <<'EOF'
docs/missing.md|no file docs/missing.md
docs/guide.md#stop|no heading with the anchor #stop in docs/guide.md
#usage-1|no heading with the anchor #usage-1 in README.md
#fenced-heading|no heading with the anchor #fenced-heading in README.md
#Usage|no heading with the anchor #Usage in README.md
docs#start|docs is a directory
docs/guide.md#a:b|no heading with the anchor #a:b in docs/guide.md
EOF
echo "PASS: links_test.sh passes working links and fails broken ones"
