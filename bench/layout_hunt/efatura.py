"""A Turkish e-Fatura or e-Arşiv invoice as the tax office's portal or an
integrator prints it: above the number and date the header box carries the
profile's own fields ("Özelleştirme No: TR1.2", "Senaryo: TICARIFATURA",
"Fatura Tipi: SATIS", "IADE" for a return, "TEVKIFAT" where tax is
withheld), then the time of issue and the document's universal ID ("ETTN:
3F2504E0-4F89-41D3-9A0C-0305E82C3301"); a sale over the internet adds its
own block ("Satışın Yapıldığı Web Sitesi", "Ödeme Şekli", "Ödeme Tarihi",
"Gönderim Tarihi") and is paid at checkout, so has no due date.

Every draw here comes from a stream of its own, so that a seed without
this class gives the document it gave before.
"""

import datetime
import random
import uuid

from model import chance

WORDS = {
    "custom": ["Özelleştirme No", "Özelleştirme Numarası", "ÖZELLEŞTİRME NO"],
    "scenario": ["Senaryo", "SENARYO", "Fatura Senaryosu"],
    "type": ["Fatura Tipi", "FATURA TİPİ", "Fatura Türü"],
    "time": ["Düzenleme Saati", "Fatura Saati", "Düzenlenme Saati"],
    "ettn": ["ETTN", "ETTN No", "Evrak Tekil No"],
    "site": ["Satışın Yapıldığı Web Sitesi", "Web Adresi", "Satışın yapıldığı internet adresi"],
    "paid_by": ["Ödeme Şekli", "Ödeme Yöntemi"],
    "paid_on": ["Ödeme Tarihi", "Ödeme Tarihi/Saati"],
    "sent_by": ["Gönderim Şekli", "Teslim Şekli"],
    "sent_on": ["Gönderim Tarihi", "Kargo Tarihi", "Teslim Tarihi"],
    "methods": ["KREDIKARTI/BANKAKARTI", "Kredi Kartı", "EFT/HAVALE", "KAPIDAODEME"],
    "shipping": ["KARGO", "ELEKTRONIK", "Kargo ile"],
    "titles": {"invoice": ["e-FATURA", "e-Arşiv Fatura", "e-ARŞİV FATURA"],
               "credit_note": ["e-FATURA", "e-Arşiv Fatura", "İADE FATURASI"]},
}


def own(doc):
    if not hasattr(doc, "efatura"):
        doc.efatura = random.Random(doc.seed * 8147 + 59)
    return doc.efatura


def plan(doc):
    """Settles the class after all others: it only adds to the header."""
    rng = own(doc)
    draw = rng.random()
    doc.efatura_class = None
    if doc.loc.country != "TR" or doc.lang != "tr" or doc.kind not in ("invoice", "credit_note") or \
            doc.einv or doc.fmt == "xml" or getattr(doc, "role", None) or not doc.priced or draw >= 0.45:
        return
    t = doc.t
    archive = doc.buyer is None or doc.buyer.name == doc.buyer.person or chance(rng, 0.4)
    scenario = "EARSIVFATURA" if archive else rng.choice(["TEMELFATURA", "TICARIFATURA"])
    if doc.kind == "credit_note":
        kind = "IADE"
        scenario = "EARSIVFATURA" if archive else "TEMELFATURA"
    elif t.withheld:
        kind = "TEVKIFAT"
    elif "no_tax" in doc.flags:
        kind = rng.choice(["ISTISNA", "SATIS"])
    else:
        kind = "SATIS"
    ettn = str(uuid.UUID(int=rng.getrandbits(128), version=4))
    if chance(rng, 0.6):
        ettn = ettn.upper()
    custom = rng.choice(["TR1.2", "TR1.2", "TR1.2.1"])
    clock = "%02d:%02d:%02d" % (rng.randrange(8, 20), rng.randrange(60), rng.randrange(60))
    pick = lambda key: rng.choice(WORDS[key])  # noqa: E731
    # The portal's box: the profile first, the number and date after it.
    doc.efatura_lead = [(pick("custom"), custom), (pick("scenario"), scenario), (pick("type"), kind)]
    tail = [(pick("time"), clock)]
    ettn_pair = (pick("ettn"), ettn)
    doc.extra_known += [("document_number", ettn, "the ETTN"), ("document_number", custom, "the profile's number")]
    # Paid at checkout: no terms of any other class may still speak of a due date.
    others = any(getattr(doc, key, None) for key in ("staple_class", "overleaf_class", "ledger_class",
                                                     "trade_class", "billing_class"))
    internet = archive and doc.kind == "invoice" and not (t.paid or t.withheld or others or
                                                          doc.pay.get("skonto_date")) and chance(rng, 0.5)
    if internet:
        paid_on = doc.issue - datetime.timedelta(days=rng.randrange(0, 3))
        sent_on = doc.issue + datetime.timedelta(days=rng.randrange(0, 4))
        site = doc.vendor.web or "www." + (doc.vendor.email.split("@")[-1] or "magaza.com.tr")
        tail += [(pick("site"), site), (pick("paid_by"), pick("methods")),
                 (pick("paid_on"), doc.date(paid_on) + " " + clock[:5]), (pick("sent_by"), pick("shipping")),
                 (pick("sent_on"), doc.date(sent_on))]
        for when, what in ((paid_on, "the internet sale's payment date"), (sent_on, "the internet sale's dispatch date")):
            doc.extra_known += [(f, when.isoformat(), what) for f in ("issue_date", "due_date")]
        doc.due = None
        doc.pay["terms"] = "none"
        doc.pay.pop("also_terms", None)
    at = rng.randrange(0, len(doc.refs) + 1)
    doc.refs[at:at] = tail
    if chance(rng, 0.5):
        doc.refs.append(ettn_pair)
    else:
        doc.efatura_lead.append(ettn_pair)
    doc.title_words = WORDS["titles"][doc.kind]
    doc.style_overrides = dict(getattr(doc, "style_overrides", {}),
                               header=rng.choice(["kv", "kv", "lines", "grid"]),
                               address=rng.choice(["cust_left_hdr_right", "cust_left_hdr_right", "cust_then_hdr"]))
    doc.efatura_class = kind
    doc.feature("e-Fatura printout (%s, %s%s)" % (scenario, kind, ", internet sale" if internet else ""))
