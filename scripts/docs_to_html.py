#!/usr/bin/env python3
"""Writes the user documents (Markdown) as HTML pages for Windows, where a browser opens them:
each FOLDER/NAME.md becomes OUT/NAME.html, its links to the other documents leading to their
pages.

Usage: docs_to_html.py FOLDER OUT
"""
import html
import pathlib
import re
import sys

import markdown

PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>%s</title>
<style>
body { font-family: "Segoe UI", Tahoma, sans-serif; max-width: 50em; margin: 2em auto;
       padding: 0 1em; line-height: 1.45; }
code, pre { font-family: Consolas, "Courier New", monospace; }
pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.25em 0.5em; text-align: left; vertical-align: top; }
</style>
</head>
<body>
%s
</body>
</html>
"""


def main():
    source, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    for path in sorted(source.glob("*.md")):
        text = path.read_text(encoding="utf-8")
        title = re.sub(r"[#`]", "", text.splitlines()[0]).strip()
        body = markdown.markdown(text, extensions=["tables", "fenced_code"])
        # Links between the documents lead to their pages.
        body = re.sub(r'href="([\w.-]+)\.md(#[^"]*)?"', r'href="\1.html\2"', body)
        (out / (path.stem + ".html")).write_text(PAGE % (html.escape(title), body),
                                                 encoding="utf-8")


if __name__ == "__main__":
    main()
