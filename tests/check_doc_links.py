#!/usr/bin/env python3
"""Every relative link of the project's Markdown files resolves.

    check_doc_links.py SOURCE_DIR

A link is resolved as GitHub resolves it: relative to the file that holds
it (or, starting with /, to the repository's top folder). It must name a
file or folder that exists, and a #fragment must name a heading (or an
id) of the Markdown file it points to. Links with a scheme (https:,
mailto:) are not followed, and neither is anything in code. Prints each
link that does not resolve, with its file and line, and exits 1 if any.
"""

import os
import re
import sys

SKIPPED_DIRS = {".git", "node_modules", "__pycache__"}

INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
HTML_ID = re.compile(r"<[^>]*\b(?:id|name)=\"([^\"]+)\"")
FENCE = re.compile(r"^\s{0,3}(`{3,}|~{3,})")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def markdown_files(top):
    for folder, dirs, files in os.walk(top):
        # Build trees (build/, build-check/, ...) are not the sources.
        dirs[:] = sorted(d for d in dirs
                         if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def prose_lines(path):
    """(line number, text) of each line outside fenced code, code spans blanked."""
    fence = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            opening = FENCE.match(line)
            if fence:
                if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence):
                    fence = None
                continue
            if opening:
                fence = opening.group(1)
                continue
            yield number, re.sub(r"(`+).*?\1", "", line.rstrip("\n"))


def slug(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link: its text
    text = text.replace("`", "").lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


anchor_cache = {}


def anchors(path):
    if path not in anchor_cache:
        found = set()
        seen = {}
        fence = None
        with open(path, encoding="utf-8") as f:
            for line in f:
                opening = FENCE.match(line)
                if fence:
                    if opening and opening.group(1)[0] == fence[0]:
                        fence = None
                    continue
                if opening:
                    fence = opening.group(1)
                    continue
                found.update(HTML_ID.findall(line))
                heading = HEADING.match(line)
                if heading:
                    base = slug(heading.group(2))
                    count = seen.get(base, 0)
                    seen[base] = count + 1
                    found.add(base if count == 0 else "%s-%d" % (base, count))
        anchor_cache[path] = found
    return anchor_cache[path]


def check(top, path, target):
    """The reason `target`, linked from `path`, does not resolve, or None."""
    if not target or SCHEME.match(target):
        return None
    where, _, fragment = target.partition("#")
    where = where.split("?", 1)[0]
    if not where:
        resolved = path
    elif where.startswith("/"):
        resolved = os.path.join(top, where.lstrip("/"))
    else:
        resolved = os.path.join(os.path.dirname(path), where)
    resolved = os.path.normpath(resolved)
    if not os.path.exists(resolved):
        return "no such file: %s" % os.path.relpath(resolved, top)
    if os.path.relpath(resolved, top).startswith(".."):
        return "outside the repository: %s" % where
    if fragment and resolved.endswith(".md") and fragment not in anchors(resolved):
        return "no heading #%s in %s" % (fragment, os.path.relpath(resolved, top))
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    top = os.path.abspath(sys.argv[1])
    broken = 0
    links = 0
    for path in markdown_files(top):
        for number, line in prose_lines(path):
            targets = INLINE.findall(line)
            reference = REFERENCE.match(line)
            if reference:
                targets.append(reference.group(1))
            for target in targets:
                links += 1
                reason = check(top, path, target)
                if reason:
                    broken += 1
                    print("%s:%d: (%s) %s" % (os.path.relpath(path, top), number, target, reason))
    if links == 0:
        sys.exit("no links found under %s" % top)
    print("%d links, %d broken" % (links, broken))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
