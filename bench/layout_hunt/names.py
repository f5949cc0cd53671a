"""The names files have when they reach a user's folder: what the
supplier's software called them, what a browser, a mail client or a
scanner called them, or what a buyer renamed them to. Many carry the
document's number in some spelling; some carry another number (an order
or customer number) or none at all."""

import datetime
import re

from model import ASCII, chance, weighted

# The paper's kind as file names spell it.
WORDS = {
    "invoice": {"en": ["Invoice", "invoice", "INV", "Inv", "Tax_Invoice"], "de": ["Rechnung", "RE", "Re", "rechnung"],
                "tr": ["Fatura", "fatura", "e-Arsiv_Fatura", "EFATURA", "e-Fatura"]},
    "credit_note": {"en": ["Credit_Note", "CreditNote", "credit-note", "CN", "Credit Memo"],
                    "de": ["Gutschrift", "GS", "Rechnungskorrektur", "Storno"], "tr": ["Iade_Faturasi", "İade Faturası"]},
    "receipt": {"en": ["Receipt", "receipt"], "de": ["Quittung", "Beleg", "Kassenbon"], "tr": ["Fis", "Makbuz"]},
    "order_confirmation": {"en": ["Order_Confirmation", "OrderConfirmation", "SO"],
                           "de": ["Auftragsbestätigung", "AB", "Auftragsbestaetigung"], "tr": ["Siparis_Onayi"]},
    "proforma": {"en": ["Proforma", "Proforma_Invoice", "PI"], "de": ["Proforma-Rechnung", "Proforma"],
                 "tr": ["Proforma_Fatura"]},
    "delivery_note": {"en": ["Delivery_Note", "DeliveryNote", "DN", "Packing Slip"], "de": ["Lieferschein", "LS"],
                      "tr": ["Irsaliye", "e-Irsaliye", "İrsaliye"]},
    "quotation": {"en": ["Quote", "Quotation", "Offer"], "de": ["Angebot", "AN"], "tr": ["Teklif", "Fiyat_Teklifi"]},
    "statement": {"en": ["Statement", "Account_Statement", "Statement of Account"],
                  "de": ["Kontoauszug", "Saldenbestaetigung", "Kontoübersicht", "Offene Posten"],
                  "tr": ["Hesap_Ekstresi", "Cari_Hesap_Ekstresi"]},
    "reminder": {"en": ["Reminder", "Payment_Reminder", "Overdue"], "de": ["Zahlungserinnerung", "Mahnung", "1. Mahnung"],
                 "tr": ["Odeme_Hatirlatmasi", "Hatırlatma"]},
    "remittance": {"en": ["Remittance", "Remittance_Advice", "Payment_Advice"], "de": ["Zahlungsavis", "Avis"],
                   "tr": ["Odeme_Bildirimi", "Dekont"]},
    "order_ack": {"en": ["Order_Acknowledgement", "Order Acknowledgement", "OA"],
                  "de": ["Bestellbestätigung", "Bestellbestaetigung"], "tr": ["Siparis_Teyidi"]},
}
GENERIC = {"en": ["document", "download", "attachment", "file", "print", "invoice"],
           "de": ["Dokument", "document", "download", "Anhang", "Beleg"],
           "tr": ["belge", "document", "download", "ek", "dosya"]}
OTHER = {"order_no": {"en": ["PO", "Order", "PO#"], "de": ["Bestellung", "Best.-Nr.", "PO"], "tr": ["Siparis", "PO"]},
         "customer_no": {"en": ["Customer", "Acct"], "de": ["Kunde", "Kd-Nr"], "tr": ["Musteri", "Cari"]},
         "delivery_no": {"en": ["Delivery", "DN"], "de": ["Lieferschein", "LS"], "tr": ["Irsaliye"]},
         "contract": {"en": ["Contract"], "de": ["Vertrag"], "tr": ["Sozlesme"]}}
MAIL_NAMES = ["Mail Attachment", "message", "noname", "Nachricht", "ileti", "Untitled"]
UNSAFE = re.compile(r'[\\/:*?"<>|]')


def number_spellings(number):
    """The number as file names write it: no slashes, sometimes without
    separators or in lower case, sometimes only its last run of digits."""
    plain = number.replace("/", "-")
    forms = [plain, plain, number.replace("/", "_").replace(" ", "_"), re.sub(r"[^0-9A-Za-z]", "", number),
             plain.lower()]
    tail = re.findall(r"\d+", number)
    if tail and len(tail[-1]) >= 3 and tail[-1] != number:
        forms.append(tail[-1].lstrip("0") or tail[-1])
    return forms


def stamp(d, rng):
    return d.strftime(rng.choice(["%Y%m%d", "%Y-%m-%d", "%d.%m.%Y", "%Y_%m_%d", "%m-%Y"]))


def vendor_word(doc, rng):
    name = doc.vendor.short if chance(rng, 0.7) else doc.vendor.name
    if chance(rng, 0.5):
        name = re.sub(r"-{2,}", "-", name.translate(ASCII))
    return UNSAFE.sub("", name).strip()


def other_number(doc):
    """An order or customer number the header carries, which a buyer may
    name the file by."""
    for key, _, value in doc.ref_values:
        if key in ("order_no", "customer_no", "delivery_no", "contract") and isinstance(value, str):
            return key, value
    return None


def scanner_name(doc, rng):
    when = doc.issue + datetime.timedelta(days=rng.randrange(0, 25))
    doc.extra_known.append(("issue_date", when.isoformat(), "the scan's date in the file name"))
    clock = "%02d%02d%02d" % (rng.randrange(7, 19), rng.randrange(60), rng.randrange(60))
    n = rng.randrange(1, 9999)
    return rng.choice([
        "Scan_%s_%04d" % (when.strftime("%Y%m%d"), rng.randrange(1, 40)), "IMG_%04d" % n, "SCN_%04d" % n,
        "scan%04d" % rng.randrange(1, 200), "Scanned Document %d" % rng.randrange(1, 30),
        "%s_%s" % (when.strftime("%Y%m%d"), clock), "doc%06d%s%s" % (n, when.strftime("%Y%m%d"), clock),
        "KM_C250i-%s%s" % (when.strftime("%Y%m%d"), clock), "Scan %s %s" % (when.strftime("%d.%m.%Y"), clock[:4]),
    ])


def file_name(doc, ext, subject=None, attached=False):
    """(the file's name with its extension, how it came by it). attached:
    the name a sender gives a file it attaches to a message."""
    rng = doc.rng
    lang = doc.lang
    number = doc.number
    words = WORDS.get(doc.kind, WORDS["invoice"])[lang]
    if ext == "eml":
        styles = [("subject", 50), ("mail_client", 35), ("vendor_date", 15)]
    elif ext == "xml":
        styles = [("supplier", 55), ("number_only", 20), ("generic", 10), ("uuid", 15 if doc.loc.country == "TR" else 2)]
    elif attached:
        styles = [("supplier", 60), ("number_only", 15), ("generic", 15), ("vendor_date", 10), ("two_numbers", 5)]
    elif doc.fmt == "scan":
        styles = [("scanner", 60), ("generic", 10), ("supplier", 10), ("renamed", 12), ("other_number", 8),
                  ("two_numbers", 6)]
    else:
        styles = [("supplier", 40), ("number_only", 8), ("vendor_number", 8), ("vendor_date", 6), ("generic", 15),
                  ("scanner", 3), ("other_number", 10), ("renamed", 10), ("two_numbers", 6)]
    if not number:
        styles = [(s, w) for s, w in styles if s not in ("supplier", "number_only", "vendor_number", "two_numbers")] or \
            [("generic", 1)]
    style = weighted(rng, styles)
    if style in ("other_number", "two_numbers") and not other_number(doc):
        style = "generic"
    if style == "subject" and not subject:
        style = "mail_client"
    word = rng.choice(words)
    num = rng.choice(number_spellings(number)) if number else ""
    sep = rng.choice(["_", "-", " ", "_", ""])
    if style == "supplier":
        name = rng.choice(["{w}{s}{n}", "{w}{s}{n}", "{w}{s}{n}{s}{d}", "{n}{s}{w}", "{v}{s}{w}{s}{n}",
                           "{w} Nr. {n}" if lang == "de" else "{w} No {n}" if lang == "en" else "{w} No {n}"])
        name = name.format(w=word, s=sep or "_", n=num, d=stamp(doc.issue, rng), v=vendor_word(doc, rng))
        if sep == "" and len(word) <= 3 and chance(rng, 0.5):
            name = word + num  # "RE2025-3307"
    elif style == "number_only":
        name = num
    elif style == "vendor_number":
        name = "%s%s%s" % (vendor_word(doc, rng), sep or "_", num)
    elif style == "vendor_date":
        name = rng.choice(["{v}{s}{d}", "{v} {w} {d}", "{w}{s}{v}{s}{d}"]).format(
            v=vendor_word(doc, rng), s=sep or "_", w=word, d=stamp(doc.issue, rng))
    elif style == "generic":
        base = rng.choice(GENERIC[lang] + [word])
        name = base if chance(rng, 0.5) else "%s (%d)" % (base, rng.randrange(1, 12))
    elif style == "scanner":
        name = scanner_name(doc, rng)
    elif style == "other_number":
        key, value = other_number(doc)
        value = value.replace("/", "-")
        what = rng.choice(OTHER[key][lang])
        name = rng.choice(["{o}", "{what} {o}", "{what}{s}{o}", "{w} {what} {o}", "{o}{s}{w}"]).format(
            o=value, w=word, s=sep or "_", what=what)
        style = "other_number (%s)" % key.replace("_", " ")
    elif style == "two_numbers":
        # A buyer's or a supplier's scheme naming the customer's account or
        # the order beside the document's own number, in either order.
        key, value = other_number(doc)
        value = value.replace("/", "-")
        what = rng.choice(OTHER[key][lang])
        name = rng.choice(["{w}{s}{n}{s}{what}{s}{o}", "{o}{s}{n}", "{n}{s}{o}", "{what}{s}{o}{s}{w}{s}{n}",
                           "{o}{s}{w}{s}{n}", "{w} {n} ({o})"]).format(
            o=value, n=num, w=word, s=sep or "_", what=what)
        style = "two numbers (%s and the document's)" % key.replace("_", " ")
    elif style == "renamed":
        # A bookkeeper's own scheme: the date, the supplier, sometimes the amount.
        total = getattr(doc.t, "total", None) if doc.t else None
        amount = ("%.2f" % abs(total)) if total and chance(rng, 0.5) else ""
        name = " ".join(x for x in [doc.issue.isoformat() if chance(rng, 0.6) else doc.issue.strftime("%Y-%m"),
                                    vendor_word(doc, rng), amount] if x)
        if chance(rng, 0.4):
            name = name.replace(" ", "_")
    elif style == "uuid":
        h = "%032x" % rng.getrandbits(128)
        name = "%s-%s-%s-%s-%s" % (h[:8], h[8:12], h[12:16], h[16:20], h[20:]) if chance(rng, 0.7) else h.upper()
    elif style == "subject":
        name = UNSAFE.sub(rng.choice(["_", "", " "]), subject).strip()
    else:  # mail_client
        name = rng.choice(MAIL_NAMES)
        if chance(rng, 0.3):
            name += " (%d)" % rng.randrange(1, 9)
    name = UNSAFE.sub("-", name).strip(" .") or "document"
    return "%s.%s" % (name[:120], ext), style
