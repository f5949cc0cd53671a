"""A mail that carries a second invoice beside the sender's own: another
firm's, which the sender passes on (a carrier's freight, a
subcontractor's work, a partner's share), attached as a PDF of its own,
the note naming both numbers and their sum ("Anbei die Rechnungen
RE-2025-118 und 4471 über insgesamt 2.345,67 €").

The file is one document to a reader, so either invoice is its truth,
whole: a record that takes the number of one and the total of the other,
or the sum of both, is wrong. The record's truth lists both as
alternatives and the hunt scores it by the one it matches better.

Every draw here comes from a stream of its own, so that a seed without
this class gives the document it gave before.
"""

import random

from fmt import canonical
from model import chance, fill, make_document

WORDS = {
    "en": ["We also attach invoice {b} from {other} ({amount_b}), which we pass on for payment; {sum} in total for both.",
           "Attached are invoices {a} ({amount_a}) and {b} ({amount_b}), {sum} in all.",
           "Please find attached our invoice {a} and {other}'s invoice {b} - total amount {sum}."],
    "de": ["Beigefügt außerdem die Rechnung {b} der {other} über {amount_b}; zusammen {sum}.",
           "Anbei die Rechnungen {a} und {b} über insgesamt {sum}.",
           "Im Anhang unsere Rechnung {a} ({amount_a}) sowie die Rechnung {b} unseres Partners {other} ({amount_b}), "
           "gesamt {sum}."],
    "tr": ["Ekte ayrıca {other} firmasının {b} numaralı faturası ({amount_b}) bulunmaktadır; toplam {sum}.",
           "{a} ve {b} numaralı faturalar ektedir, toplam tutar {sum}."],
}


def plan(doc):
    """The companion invoice of a mail, or None: (document, pdf bytes,
    file name, truth, text)."""
    from documents import known_values
    from layout import compose
    from model import truth
    from names import file_name
    from render import pdf_bytes
    from selfcheck import problems
    rng = random.Random(doc.seed * 7937 + 173)
    if doc.einv or doc.kind != "invoice" or getattr(doc, "role", None) or not chance(rng, 0.4):
        return None
    for k in range(80):
        other = make_document(10 ** 9 + doc.seed * 97 + k, ("pdf",), ("invoice",))
        if other is None or other.einv or getattr(other, "role", None) or other.cur != doc.cur or \
                other.lang != doc.lang or other.loc.country != doc.loc.country or other.number == doc.number or \
                other.vendor.name == doc.vendor.name or other.t.total <= 0:
            continue
        layout = other.layout = compose(other, "pdf")
        text = "\n".join(layout.texts())
        values = truth(other, text)
        if problems(other, text, values):
            continue
        pdf = pdf_bytes(layout)
        name, how = file_name(other, "pdf", attached=True)
        words = rng.choice(WORDS[doc.lang])
        both = doc.t.total + other.t.total
        doc.bundle_line = fill(words, a=doc.number, b=other.number, other=other.vendor.name,
                               amount_a=doc.amt(doc.t.total, "text"), amount_b=doc.amt(other.t.total, "text"),
                               sum=doc.amt(both, "text"))
        doc.extra_known += [(f, canonical(both), "both invoices' sum") for f in ("subtotal", "tax_amount", "total_amount")]
        for field, known in known_values(other).items():
            for value, what in known.items():
                doc.extra_known.append((field, value, "the other attached invoice's " + what))
        for field, accepted in values.items():
            for value in accepted or []:
                doc.extra_known.append((field, value, "the other attached invoice's own"))
        doc.feature("mail carries a second invoice, %s of %s (%s)%s" % (
            other.number, other.vendor.name, name, ", note names both and their sum" if "{sum}" in words else ""))
        return other, pdf, name, values
    return None
