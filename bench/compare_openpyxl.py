#!/usr/bin/python3
"""Times python3-openpyxl writing the workbook that bench/ExportBench's
BM_XLSX writes (the same 10,000 records of ten fields, text and number
cells, bold frozen header), for comparison with BM_XLSX's time per
workbook. Goal: ours at least 10 times faster.

    bench/compare_openpyxl.py [runs]
"""
import io
import sys
import time
from decimal import Decimal

import openpyxl
from openpyxl.styles import Font

KEYS = ["vendor_name", "document_number", "issue_date", "due_date", "subtotal",
        "tax_amount", "total_amount", "currency", "iban", "tax_id"]
AMOUNTS = {"subtotal", "tax_amount", "total_amount"}


def record(i):
    date = "2025-03-%02d" % (1 + i % 28)
    v = {
        "vendor_name": ("Vendor %d GmbH" % (i % 97), "verified"),
        "document_number": ("INV/2025/%d" % i, "verified"),
        "issue_date": (date, "verified"),
        "due_date": (date, "needs_review"),
        "subtotal": ("%d.00" % i, "verified"),
        "tax_amount": ("%d.19" % (i // 5), "verified"),
        "total_amount": ("%d.19" % (i + i // 5), "corrected"),
        "currency": ("USD" if i % 3 == 0 else "EUR", "verified"),
        "iban": ("DE89370400440532013000", "verified"),
        "tax_id": (None, "missing"),
    }
    return "invoice-%d.pdf" % i, v


def workbook(rows):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "2025-03"
    header = ["file"] + [c for k in KEYS for c in (k, k + "_status")]
    ws.append(header)
    bold = Font(bold=True)
    for cell in ws[1]:
        cell.font = bold
    ws.freeze_panes = "A2"
    for file, values in rows:
        row = [file]
        for k in KEYS:
            value, status = values[k]
            row.append(Decimal(value) if k in AMOUNTS and value is not None else value)
            row.append(status)
        ws.append(row)
    for row in ws.iter_rows(min_row=2):
        for cell in row:
            if isinstance(cell.value, Decimal):
                cell.number_format = "#,##0.00"
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    rows = [record(i) for i in range(10000)]
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        data = workbook(rows)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print("openpyxl, 10,000 records: %.1f ms per workbook (best of %d), %d bytes" % (best * 1000, runs, len(data)))


if __name__ == "__main__":
    main()
