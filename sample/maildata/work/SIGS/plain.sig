Ann Example
