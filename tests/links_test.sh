#!/bin/sh
# Every relative link of the Markdown files names a file that exists and,
# with a #fragment into a Markdown file, a heading of that file, as the
# common forges make anchors of headings: the text in lower case, its
# punctuation but "-" and "_" dropped, each blank a "-", and "-1", "-2" added
# for a second, third heading of the same anchor.  Links with a scheme
# (https:, mailto:) are not checked.
# Usage: links_test.sh SOURCE_DIR [FILE...]: FILEs relative to SOURCE_DIR, by
# default the Markdown files that git tracks there.  Exit 77: git is missing.
set -eu
root=$1
shift
cd "$root"
if [ $# -eq 0 ]; then
  if ! command -v git >/dev/null; then
    echo "SKIP: git is not installed (Debian package git)"
    exit 77
  fi
  files=$(git ls-files '*.md')
else
  files=$*
fi

# The awk programs read bytes: a UTF-8 character is its bytes, and only
# ASCII letters change case.
LC_ALL=C
export LC_ALL

# links FILE: one line per link outside code, LINE TAB TARGET, the target
# percent-decoded.
links() {
  awk '
    BEGIN { for (i = 0; i < 256; i++) byte[sprintf("%02x", i)] = sprintf("%c", i) }
    function decode(s,   out, hex) {
      while (match(s, /%[0-9A-Fa-f][0-9A-Fa-f]/)) {
        hex = tolower(substr(s, RSTART + 1, 2))
        out = out substr(s, 1, RSTART - 1) byte[hex]
        s = substr(s, RSTART + 3)
      }
      return out s
    }
    # The destination of an inline link: <...>, or up to a blank (a title
    # may follow).
    function destination(s) {
      sub(/^[ \t]+/, "", s)
      if (s ~ /^</) {
        sub(/^</, "", s)
        sub(/>.*/, "", s)
      } else {
        sub(/[ \t].*/, "", s)
      }
      return s
    }
    /^ ? ? ?(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      if (match(line, /^ ? ? ?\[[^]]+\]:[ \t]*[^ \t]/)) {
        sub(/^ ? ? ?\[[^]]+\]:/, "", line)
        print NR "\t" decode(destination(line))
        next
      }
      while (match(line, /\]\([^)]*\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
        print NR "\t" decode(destination(target))
      }
    }
  ' "$1"
}

# anchors FILE: the anchor of each heading, one a line, and each id or name
# of an HTML element.
anchors() {
  awk '
    # The text of the heading without its links and images: [text](...).
    function text(s) {
      gsub(/!?\[/, "", s)
      gsub(/\]\([^)]*\)/, "", s)
      return s
    }
    # Lower case; ASCII punctuation but - and _ dropped, and the UTF-8
    # characters that are punctuation or symbols: U+0080 to U+00BF (lead
    # byte C2), U+2000 to U+2FFF (dashes, quotes, arrows: E2) and the four-byte
    # ones (emoji: F0 to F4).  Each blank becomes a -.
    function slug(s,   out, i, c, n) {
      s = tolower(text(s))
      gsub(/\t/, " ", s)
      sub(/^ +/, "", s)
      sub(/ +$/, "", s)
      out = ""
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        n = 0
        if (c == "\302")
          n = 2
        else if (c == "\342")
          n = 3
        else if (c >= "\360" && c <= "\364")
          n = 4
        if (n > 0) {
          i += n - 1
        } else if (c == " ") {
          out = out "-"
        } else if (c ~ /[a-z0-9_-]/ || c >= "\200") {
          out = out c
        }
      }
      return out
    }
    function add(s,   base) {
      base = s = slug(s)
      while (s in taken)
        s = base "-" (++repeats[base])
      taken[s] = 1
      print s
    }
    /^ ? ? ?(```|~~~)/ { fenced = !fenced; previous = ""; next }
    fenced { next }
    /^ ? ? ?#+([ \t]|$)/ && match($0, /#+/) && RLENGTH <= 6 {
      s = $0
      sub(/^ *#+/, "", s)
      sub(/[ \t]+#+[ \t]*$/, "", s)
      add(s)
      previous = ""
      next
    }
    # A setext heading: a line of a paragraph underlined with = or -.
    /^ ? ? ?(=+|-+)[ \t]*$/ && previous != "" {
      add(previous)
      previous = ""
      next
    }
    {
      s = $0
      while (match(s, /<[A-Za-z][^>]* (id|name)="[^"]*"/)) {
        t = substr(s, RSTART, RLENGTH)
        sub(/.*(id|name)="/, "", t)
        print substr(t, 1, length(t) - 1)
        s = substr(s, RSTART + RLENGTH)
      }
      if ($0 ~ /^[ \t]*$/ || $0 ~ /^ *([-*+>|]|[0-9]+[.)])([ \t]|$)/)
        previous = ""
      else
        previous = $0
    }
  ' "$1"
}

tab=$(printf '\t')
failed=0
checked=0
for file in $files; do
  dir=$(dirname "$file")
  found=$(links "$file")
  [ -n "$found" ] || continue
  while IFS=$tab read -r line target; do
    # Not checked: a URL with a scheme (https:, mailto:) or a host (//).
    scheme=${target%%:*}
    case $scheme in
      "$target" | [!A-Za-z]* | *[!A-Za-z0-9+.-]*) ;;
      *) continue ;;
    esac
    case $target in //*) continue ;; esac
    checked=$((checked + 1))
    path=${target%%#*}
    fragment=
    case $target in *'#'*) fragment=${target#*#} ;; esac
    case $path in
      '') path=$file ;;
      /*) path=.$path ;;
      *) [ "$dir" = . ] || path=$dir/$path ;;
    esac
    if [ ! -e "$path" ]; then
      echo "FAIL: $file:$line: $target: no file $path"
      failed=$((failed + 1))
    elif [ -n "$fragment" ] && [ -d "$path" ]; then
      echo "FAIL: $file:$line: $target: $path is a directory"
      failed=$((failed + 1))
    elif [ -n "$fragment" ] && case $path in *.md) true ;; *) false ;; esac &&
      ! anchors "$path" | grep -Fqx -- "$fragment"; then
      echo "FAIL: $file:$line: $target: no heading with the anchor #$fragment in $path"
      failed=$((failed + 1))
    fi
  done <<EOF
$found
EOF
done
[ "$failed" -eq 0 ] || exit 1
# shellcheck disable=SC2086 # one file name a line
echo "PASS: $checked relative links in $(printf '%s\n' $files | wc -l) files"
