#!/usr/bin/python3
"""Shows one seed's document as text, with its truth and layout notes:
    /usr/bin/python3 bench/layout_hunt/show.py SEED [--write DIR]
A PDF or scan shows the text layer of its PDF (a scan's before it was
rendered to pixels) and any file embedded in it, an e-mail shows the
message, an e-invoice its XML. --write also saves the file as the hunt
would, under DIR/sNNNNNN/ with the seed's file name."""

import email
import json
import os
import subprocess
import sys
import tempfile
from email import policy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from documents import build  # noqa: E402
from render import pdf_bytes  # noqa: E402


def main():
    if len(sys.argv) < 2 or not sys.argv[1].isdigit():
        print(__doc__)
        return 2
    seed = int(sys.argv[1])
    record, data, name = build(seed)
    ext = name.rsplit(".", 1)[-1]
    if "--write" in sys.argv:
        folder = os.path.join(sys.argv[sys.argv.index("--write") + 1], "s%06d" % seed)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print("wrote %s" % os.path.join(folder, name))
    print(json.dumps(record, ensure_ascii=False, indent=1))
    print("-" * 100)
    if ext == "xml":
        print(data.decode("utf-8-sig"))
        return 0
    if ext == "eml":
        msg = email.message_from_bytes(data, policy=policy.default)
        for key in ("From", "To", "Subject", "Date"):
            print("%s: %s" % (key, msg[key]))
        for part in msg.walk():
            if part.get_content_maintype() == "text":
                print("--- %s" % part.get_content_type())
                print(part.get_content())
            elif part.get_content_type() == "application/pdf":
                print("--- attached PDF %s" % part.get_filename())
                print(pdf_text(part.get_content()))
            elif part.get_content_type().endswith("/xml"):
                print("--- attached XML %s" % part.get_filename())
                print(part.get_payload(decode=True).decode("utf-8-sig"))
        return 0
    if record["format"] == "scan":
        from model import make_document
        from layout import compose
        data = pdf_bytes(compose(make_document(seed), "pdf"))
    print(pdf_text(data))
    for embedded in embedded_files(data):
        print("--- embedded %s" % embedded)
    return 0


def pdf_text(data):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(data)
        f.flush()
        return subprocess.run(["pdftotext", "-layout", f.name, "-"], capture_output=True, text=True).stdout


def embedded_files(data):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(data)
        f.flush()
        out = subprocess.run(["qpdf", "--list-attachments", f.name], capture_output=True, text=True).stdout
    return [line.split(" -> ")[0].strip() for line in out.splitlines() if " -> " in line]


if __name__ == "__main__":
    sys.exit(main())
