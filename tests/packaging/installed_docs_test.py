#!/usr/bin/env python3
"""The user documents as installed: each folder holds the index and the documents a user needs,
every link between them leads to a file that is there, and every document folder a man page
names is installed.

Usage: installed_docs_test.py [--man PAGE_FOLDER [--usr PREFIX]] FOLDER...
FOLDER holds the installed documents (Markdown, or the HTML the Windows installer ships); with
--man, the paths the man pages name (/usr/share/doc/...) are looked up with /usr taken as PREFIX
(an installed tree elsewhere).
"""
import argparse
import html.parser
import pathlib
import re
import subprocess
import sys

# The documents every installed copy holds, by name without extension.
NEEDED = ["README", "window", "importing", "command-line", "check", "mboxrd", "windows"]


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.targets = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.targets += [value for name, value in attrs if name == "href" and value]


def targets(path):
    text = path.read_text(encoding="utf-8")
    if path.suffix == ".html":
        parser = Links()
        parser.feed(text)
        return parser.targets
    # Inline links, outside code spans.
    text = re.sub(r"`[^`\n]*`", "", text)
    return re.findall(r"\]\(([^)\s]+)\)", text)


def check_folder(folder, problems):
    files = sorted(p for p in folder.iterdir() if p.suffix in (".md", ".html"))
    if not files:
        problems.append("%s: no documents" % folder)
        return
    kind = files[0].suffix
    for name in NEEDED:
        if not (folder / (name + kind)).is_file():
            problems.append("%s: no %s%s" % (folder, name, kind))
    for path in files:
        for target in targets(path):
            if re.match(r"[a-z]+:", target) or target.startswith("#"):
                continue  # a web address, or a place in the same document
            if not (folder / target.split("#")[0]).is_file():
                problems.append("%s: the link to %s leads nowhere" % (path, target))


def check_man_pages(pages, usr, problems):
    for page in sorted(pathlib.Path(pages).glob("msg2mbx*.1*")):
        text = subprocess.run(["man", "-l", str(page)], capture_output=True, text=True,
                              env={"MANWIDTH": "200", "LC_ALL": "C.UTF-8"}).stdout
        text = re.sub(r"\s+", " ", re.sub(r".\x08", "", text))
        named = re.findall(r"/usr/share/doc/[\w.-]+/[\w.-]*", text)
        if not named:
            problems.append("%s names no installed document" % page)
        for path in named:
            if not (pathlib.Path(usr) / path[len("/usr/"):]).exists():
                problems.append("%s names %s, which is not installed" % (page, path))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--man")
    parser.add_argument("--usr", default="/usr")
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    problems = []
    for folder in args.folders:
        check_folder(pathlib.Path(folder), problems)
    if args.man:
        check_man_pages(args.man, args.usr, problems)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
