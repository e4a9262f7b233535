#!/usr/bin/env python3
"""Puts one run's output of scripts/bench into a document, whole, between
the lines "<!-- figures begin -->" and "<!-- figures end -->", with the
command that made it; the rest of the document stays as it is.

usage: figures_into_doc.py OUTPUT DOCUMENT COMMAND
"""
import sys

BEGIN, END = "<!-- figures begin -->", "<!-- figures end -->"


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    output_path, doc_path, command = sys.argv[1:]
    with open(output_path, encoding="utf-8") as f:
        output = f.read().rstrip("\n")
    with open(doc_path, encoding="utf-8") as f:
        doc = f.read()
    if BEGIN not in doc or END not in doc:
        sys.exit("%s: no %s ... %s lines" % (doc_path, BEGIN, END))
    head, rest = doc.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    block = "%s\nMade by `%s`:\n\n```\n%s\n```\n%s" % (BEGIN, command, output, END)
    with open(doc_path, "w", encoding="utf-8") as f:
        f.write(head + block + tail)


if __name__ == "__main__":
    main()
