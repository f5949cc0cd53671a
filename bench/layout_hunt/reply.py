"""A supplier's mail that answers the customer's, the thread quoted below
its note as mail clients quote it: the customer's message about an earlier
invoice of the same vendor (its number, date and amount: paid today, a
copy asked for, an amount queried), signed with the customer's name and
firm, and often, quoted once more, the vendor's mail that sent that
invoice with its amount, due date or net and VAT ("On Tue, 4 Mar 2025 at
09:14, Jane Smith <jane@…> wrote: > we paid invoice INV-1041 (£1,234.00)
today"). The subject is often still the earlier thread's ("Re: Invoice
INV-1041", "AW: Rechnung RE-2025-118"). None of the quoted values is the
attached invoice's.

Every draw here comes from a stream of its own, so that a seed without
this class gives the document it gave before.
"""

import datetime
import random
from decimal import Decimal

from fmt import q2
from model import chance, fill
from trade import known, sibling_numbers

D = Decimal

WORDS = {
    "en": {"head": ["On {when}, {who} <{addr}> wrote:", "On {when} {who} wrote:"],
           "outlook": ["-----Original Message-----\nFrom: {who} <{addr}>\nSent: {when}\nSubject: {subject}",
                       "________________________________\nFrom: {who} <{addr}>\nSent: {when}\nSubject: {subject}"],
           "ask": ["Hello, we paid invoice {old} of {date} ({amount}) today. Could you send us the invoice for the "
                   "remaining items, please?",
                   "Hi, could you please send us a copy of invoice {old} dated {date}? The amount of {amount} does not "
                   "match our order.",
                   "Thank you for invoice {old}. We will settle the {amount} by {due}. Please send further invoices "
                   "to this address."],
           "sent": ["Please find attached our invoice {old} for {amount}, due by {due}.",
                    "Invoice {old} of {date}: net {net}, VAT {tax}, total {amount}."],
           "sign": ["Kind regards", "Thanks", "Best regards"],
           "subject": ["Re: Invoice {old}", "RE: Your invoice {old}", "Re: invoice {old} - {amount}"],
           "re": "Re: "},
    "de": {"head": ["Am {when} schrieb {who} <{addr}>:", "{who} <{addr}> schrieb am {when}:"],
           "outlook": ["-----Ursprüngliche Nachricht-----\nVon: {who} <{addr}>\nGesendet: {when}\nBetreff: {subject}"],
           "ask": ["Guten Tag, die Rechnung {old} vom {date} über {amount} haben wir heute überwiesen. Bitte senden "
                   "Sie uns noch die Rechnung für die Restlieferung.",
                   "Hallo, könnten Sie uns bitte die Rechnung {old} vom {date} noch einmal schicken? Der Betrag von "
                   "{amount} weicht von unserer Bestellung ab.",
                   "Vielen Dank für die Rechnung {old}. Wir überweisen die {amount} bis zum {due}."],
           "sent": ["anbei unsere Rechnung {old} über {amount}, zahlbar bis {due}.",
                    "Rechnung {old} vom {date}: netto {net}, MwSt. {tax}, gesamt {amount}."],
           "sign": ["Mit freundlichen Grüßen", "Viele Grüße", "Gruß"],
           "subject": ["AW: Rechnung {old}", "AW: Ihre Rechnung {old} vom {date}", "AW: Rechnung {old} über {amount}"],
           "re": "AW: "},
    "tr": {"head": ["{when} tarihinde {who} <{addr}> şunu yazdı:"],
           "outlook": ["-----Özgün İleti-----\nGönderen: {who} <{addr}>\nTarih: {when}\nKonu: {subject}"],
           "ask": ["Merhaba, {date} tarihli {old} numaralı faturanın ödemesi ({amount}) bugün yapılmıştır. Kalan "
                   "ürünlerin faturasını gönderebilir misiniz?",
                   "Merhaba, {old} numaralı faturanın ({amount}) bir kopyasını rica ederiz.",
                   "{old} numaralı fatura için teşekkürler, {amount} tutarı {due} tarihine kadar ödenecektir."],
           "sent": ["{old} numaralı faturanız ektedir, tutar {amount}, son ödeme tarihi {due}.",
                    "{date} tarihli {old} numaralı fatura: matrah {net}, KDV {tax}, toplam {amount}."],
           "sign": ["Saygılarımızla", "İyi çalışmalar"],
           "subject": ["YNT: Fatura {old}", "Ynt: {old} numaralı fatura"],
           "re": "YNT: "},
}


def plan(doc, subject):
    """Settles whether the mail answers an earlier thread; returns the
    subject it then goes under."""
    from render import ASCII_MAIL, mail_when
    rng = random.Random(doc.seed * 7951 + 191)
    if doc.einv or doc.kind != "invoice" or not doc.buyer or getattr(doc, "role", None) or \
            getattr(doc, "bundle_line", None) or not doc.t.total > 0 or not chance(rng, 0.6):
        return subject
    W = WORDS[doc.lang]
    date = doc.issue - datetime.timedelta(days=rng.randrange(20, 80))
    old = sibling_numbers(rng, doc, date, 1)[0]
    if old == doc.number:
        return subject
    due = date + datetime.timedelta(days=rng.choice([14, 30]))
    rate = doc.t.taxes[0].rate if doc.t.taxes and doc.t.taxes[0].rate else D(0)
    net = q2(doc.t.net * D(str(round(rng.uniform(0.4, 1.8), 2))) + rng.randrange(1, 50))
    tax = q2(net * rate / 100)
    total = net + tax
    if total in (doc.t.total, doc.t.net, doc.t.to_pay):
        return subject
    amt = lambda v: doc.amt(v, "text")  # noqa: E731
    values = dict(old=old, date=doc.date(date), due=doc.date(due), amount=amt(total), net=amt(net), tax=amt(tax))
    b = doc.buyer
    first, last = b.person.split()[0], b.person.split()[-1]
    addr = "%s.%s@%s" % (first.lower().translate(ASCII_MAIL), last.lower().translate(ASCII_MAIL),
                         b.email.split("@")[1])
    asked = datetime.datetime.combine(date, datetime.time(rng.randrange(8, 18), rng.randrange(60))) + \
        datetime.timedelta(days=rng.randrange(3, 18))
    old_subject = fill(rng.choice(W["subject"]), **values)
    outlook = chance(rng, 0.35)
    head = rng.choice(W["outlook"] if outlook else W["head"])
    shim = type("Shim", (), {"lang": doc.lang, "rng": rng})
    lines = [fill(head, when=mail_when(shim, asked), who=b.person, addr=addr, subject=old_subject[len(W["re"]):])]
    said = [fill(rng.choice(W["ask"]), **values), "", rng.choice(W["sign"]), b.person]
    if b.name != b.person and chance(rng, 0.7):
        said.append(b.name)
        doc.extra_known.append(("vendor_name", b.name, "customer's firm signing the quoted mail"))
    sent = rng.choice([s for s in W["sent"] if "{net}" not in s or rate]) if chance(rng, 0.6) else None
    if sent:
        said += ["", fill(rng.choice(W["outlook"] if outlook else W["head"]), when=mail_when(shim, datetime.datetime.combine(
            date, datetime.time(rng.randrange(7, 18), rng.randrange(60)))), who=doc.vendor.short,
            addr=doc.vendor.email, subject=old_subject[len(W["re"]):]), fill(sent, **values)]
    quote = "" if outlook else "> "
    lines += [(quote + line).rstrip() for line in said]
    doc.reply_quote = "\n".join(lines)
    doc.extra_known.append(("document_number", old, "an earlier invoice quoted in the reply"))
    for when, what in ((date, "date"), (due, "due date"), (asked.date(), "mail's date")):
        doc.extra_known += [(f, when.isoformat(), "the quoted earlier invoice's " + what)
                            for f in ("issue_date", "due_date")]
    known(doc, "the quoted earlier invoice's amount", total, net, tax)
    doc.feature("mail replies to a thread quoting an earlier invoice%s%s" % (
        " (and the mail that sent it)" if sent else "", ", Outlook style" if outlook else ""))
    if chance(rng, 0.5):
        doc.feature("subject of the earlier thread")
        return old_subject
    return W["re"] + subject
