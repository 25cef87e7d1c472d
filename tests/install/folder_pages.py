#!/usr/bin/env python3
"""Checks the plain-text and HTML manual pages of the Windows folder against
their roff source: both hold every section heading of the source, the text
is plain (no overstrike, no escape sequences, no roff request left), and the
HTML page, read with Python's HTML parser, holds the same words in the same
order as the text page between their headers and footers.

    folder_pages.py ROFF_PAGE TEXT_PAGE HTML_PAGE
"""
import html.parser
import re
import sys


class ManualText(html.parser.HTMLParser):
    """The character data of the page's body (mandoc's div.manual-text)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = 0  # of the div elements inside the body, once in it
        self.data = []
        self.headings = []
        self.in_heading = False

    def handle_starttag(self, tag, attrs):
        if self.depth:
            if tag == "div":
                self.depth += 1
            if tag == "h1":
                self.in_heading = True
                self.headings.append("")
        elif tag == "div" and ("class", "manual-text") in attrs:
            self.depth = 1

    def handle_endtag(self, tag):
        if self.depth and tag == "div":
            self.depth -= 1
        if tag == "h1":
            self.in_heading = False

    def handle_data(self, data):
        if self.depth:
            self.data.append(data)
            if self.in_heading:
                self.headings[-1] += data


def main():
    roff_name, text_name, html_name = sys.argv[1:4]
    faults = []
    headings = [re.sub(r'^"|"$', "", line[4:].strip()) for line in open(roff_name, encoding="utf-8")
                if line.startswith(".SH ")]
    text = open(text_name, encoding="ascii").read()
    lines = text.split("\n")
    for n, line in enumerate(lines, 1):
        if re.search(r"[\x00-\x09\x0b-\x1f\x7f]", line):
            faults.append(f"{text_name}:{n}: a control character")
        if line.startswith(".") or "\\f" in line or "\\-" in line:
            faults.append(f"{text_name}:{n}: roff left over: {line}")
    for h in headings:
        if h not in lines:
            faults.append(f"{text_name}: no heading {h}")

    page = ManualText()
    page.feed(open(html_name, encoding="utf-8").read())
    page.close()
    page.headings = [" ".join(h.split()) for h in page.headings]
    if page.headings != headings:
        faults.append(f"{html_name}: the headings {page.headings}, not {headings}")
    body = [line for line in lines if line.strip()][1:-1]  # without the header and footer lines
    # The text breaks a line after the hyphen of a compound word ("data-" at
    # the end of a line, "set" on the next): the word is whole again.
    text_words = re.sub(r"(?<=\w-)\s*\n\s*(?=\w)", "", "\n".join(body)).split()
    html_words = "".join(page.data).split()
    if text_words != html_words:
        at = next((i for i, (a, b) in enumerate(zip(text_words, html_words)) if a != b),
                  min(len(text_words), len(html_words)))
        faults.append(f"{html_name}: the words differ from {text_name} at word {at}: "
                      f"{' '.join(html_words[at:at + 6])!r} for {' '.join(text_words[at:at + 6])!r}")
    if not text_words:
        faults.append(f"{text_name}: no text")
    for f in faults:
        print("FAIL: " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
