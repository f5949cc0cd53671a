"""Papers whose letterhead is not the party that supplies, and the summary
rows and tax notes that go with small suppliers:

- self-billing: the customer issues the paper for what its supplier
  delivered ("Gutschrift - Provisionsabrechnung", "Self-billed invoice",
  "Recipient Created Tax Invoice", "Gider Pusulası"); the letterhead,
  footer and bank are the issuer's, the supplier stands in the address
  block or under "Leistender:", "Supplier:", "Satıcı:";
- a marketplace or platform issues the invoice in the name and for the
  account of a seller, who stands in a block of its own;
- a buying group's brand stands above, the issuing firm with its legal
  form, register and tax number only in the footer;
- a totals row across the page with columns for freight, delivery,
  discount or deposit, with headers or a legend below;
- suppliers that charge no VAT, in more words.

The vendor stays the party that supplies (doc.vendor); the paper's issuer,
where it is another, is doc.issuer, and the layout prints its letterhead.
Every draw here comes from a stream of its own, so that a seed without
these classes gives the document it gave before.
"""

import random

import ids
from model import add_vendor_ids, chance, make_party, weighted

CLASSES = [("self_billing", 5), ("marketplace", 5), ("group_brand", 3), ("cols_row", 4), ("no_vat", 3),
           (None, 80)]


def own_rng(doc):
    return random.Random(doc.seed * 7919 + 69)


def plan_early(doc, flags):
    """Settles the class before the totals, which the summary's columns and
    a supplier without VAT change."""
    own = doc.own = own_rng(doc)
    doc.role = None
    cls = weighted(own, CLASSES)
    if doc.einv or doc.fmt == "xml" or doc.kind not in ("invoice", "credit_note", "proforma"):
        return
    company = doc.buyer is not None and doc.buyer.name != doc.buyer.person
    # A self-billed credit ("Gutschrift") is German; elsewhere the customer writes an invoice.
    kinds = ("invoice", "credit_note") if doc.lang == "de" else ("invoice",)
    if cls == "self_billing" and not (company and doc.lang in SELF_BILLING and doc.kind in kinds
                                      and doc.loc.country in ("GB", "IE", "AU", "DE", "AT", "TR")):
        return
    if cls == "marketplace" and (doc.lang not in MARKETPLACE or doc.kind == "proforma"):
        return
    if cls == "group_brand" and doc.lang not in GROUPS:
        return
    if cls == "no_vat" and doc.loc.country not in ("DE", "AT", "GB", "IE", "TR", "AU"):
        return
    doc.role = cls
    if cls in ("cols_row", "no_vat"):
        if cls == "no_vat" or (doc.loc.country in ("DE", "AT", "GB", "IE") and chance(own, 0.5)):
            for gone in ("multi_rate", "gross_pricing", "net_shown", "withholding", "gross_shown", "reverse_charge"):
                flags.discard(gone)
            flags.add("no_tax")
            doc.no_vat_words = own.choice(NO_VAT[doc.lang])
            if chance(own, 0.3):
                flags.add("zero_tax_line")
        if cls == "cols_row":
            flags.discard("gross_pricing")
            flags.discard("multi_rate")
            extra = weighted(own, [("shipping", 50), ("discount", 25), ("deposit", 25)])
            if extra in ("shipping", "deposit") and doc.kind != "credit_note":
                flags.add("shipping")
                doc.shipping_words = own.choice(DEPOSIT[doc.lang]) if extra == "deposit" else None
            elif doc.kind != "credit_note":
                flags.add("discount")
            doc.row_legend = chance(own, 0.4)


def plan_late(doc):
    """The issuer and its blocks, once the supplier's own values are settled."""
    own, role = doc.own, doc.role
    if role == "self_billing":
        self_billing(own, doc)
    elif role == "marketplace":
        marketplace(own, doc)
    elif role == "group_brand":
        group_brand(own, doc)
    elif role == "no_vat":
        doc.feature("supplier charges no VAT")
    elif role == "cols_row":
        doc.feature("totals in one row across the page" + (" with a legend below" if doc.row_legend else ""))


def issuer_accounts(own, doc, issuer):
    """The issuer's own registration and bank: printed, and no value of the
    vendor's."""
    if not issuer.tax_ids:
        add_vendor_ids(own, doc, issuer)
    elif not issuer.ibans and doc.loc.iban_country:
        issuer.ibans = [ids.make_iban(own, doc.loc.iban_country)]
        issuer.bic = ids.bic(own, doc.loc.iban_country)
    if not issuer.register:
        issuer.register = str(own.randrange(10000, 999999))
    if not issuer.bank:
        from words import BANKS
        issuer.bank = own.choice(BANKS[doc.loc.country])
    doc.pay["issuer_ids_shown"] = chance(own, 0.85)
    for _, _, forms in issuer.tax_ids:
        doc.extra_known += [("tax_id", f, "issuer's own tax number") for f in forms]
    for account in issuer.ibans:
        doc.extra_known.append(("iban", account, "issuer's own account"))
    doc.extra_known += [("vendor_name", issuer.name, "issuer's name"), ("vendor_name", issuer.short, "issuer's name")]


def self_billing(own, doc):
    """The customer writes the paper; the supplier is the vendor."""
    lang, v, b = doc.lang, doc.vendor, doc.buyer
    words = SELF_BILLING[lang]
    if chance(own, 0.3):
        first, last = v.person.split()[0], v.person.split()[-1]
        v.name = v.short = words["sole"].format(f=first, l=last)
        doc.feature("supplier is a sole trader")
    doc.issuer = b
    b.tax_ids = list(b.tax_ids)
    doc.orig = None  # the customer's own account of a supply credits no invoice
    issuer_accounts(own, doc, b)
    country = doc.loc.country
    doc.title_words = words["title_au"] if country == "AU" else words["title"]
    doc.party_label = own.choice(words["label"])
    doc.party_note = own.choice(words["note_au"] if country == "AU" else words["note"])
    doc.pay["buyer_tax_id_shown"] = False
    doc.pay["slip"] = False
    # The supplier's numbers stand in its block, under the words that make them its own.
    doc.pay["tax_ids_shown"] = bool(v.tax_ids) and chance(own, 0.75)
    doc.supplier_id_label = own.choice(words["supplier_id"])
    paid_in = doc.loc.iban_country and v.ibans and chance(own, 0.6)
    doc.pay["ibans"] = v.ibans[:1] if paid_in else []
    doc.pay["customer_iban"] = None
    doc.pay_sentence = own.choice(words["pay"]) if paid_in else None
    doc.style_overrides = {"bank_place": "footer", "top": own.choice(["vendor_left", "vendor_right", "title_first"])}
    if doc.kind == "credit_note":
        doc.neg = ""  # a self-billed credit is the supplier's invoice: printed unsigned
        doc.money.negative = "-"
    doc.feature("self-billing: the customer issues it (%s)" % (doc.party_label.strip() or "no label"))


def marketplace(own, doc):
    """A platform issues the invoice for a seller and was paid by card."""
    lang, loc, v = doc.lang, doc.loc, doc.vendor
    words = MARKETPLACE[lang]
    taken = {v.short.split()[0]} | ({doc.buyer.short.split()[0]} if doc.buyer else set())
    issuer = make_party(own, loc, lang, taken, "vendor")
    stem = issuer.short.split()[0]
    legal = own.choice([s for s in loc.legal if s] or ["Ltd"])
    issuer.short = "%s %s" % (stem, own.choice(words["platform"]))
    issuer.name = "%s %s" % (issuer.short, legal)
    doc.issuer = issuer
    issuer_accounts(own, doc, issuer)
    doc.party_label = own.choice(words["label"])
    doc.party_note = own.choice(words["note"]).format(m=issuer.name, s=v.name)
    doc.pay["tax_ids_shown"] = bool(v.tax_ids) and chance(own, 0.7)
    doc.supplier_id_label = own.choice(words["seller_id"])
    doc.pay["ibans"] = []
    doc.pay["customer_iban"] = None
    doc.pay["slip"] = False
    doc.pay["buyer_tax_id_shown"] = False
    doc.paid_sentence = own.choice(words["paid"])
    doc.style_overrides = {"bank_place": "footer"}
    doc.feature("issued by a marketplace for the seller (%s)" % doc.party_label)


def group_brand(own, doc):
    """A buying group's brand above; the firm that issues only below."""
    v, lang = doc.vendor, doc.lang
    if v.name == v.short or getattr(v, "trading", None):
        doc.role = None
        return
    brand = own.choice(GROUPS[lang])
    v.group_brand = brand
    v.group_line = "%s %s" % (brand, v.city)
    owner = own.choice(GROUP_OWNERS[lang]).format(b=brand.title() if brand.isupper() else brand)
    v.group_owner = owner
    v.group_note = own.choice(GROUP_NOTES[lang]).format(b=brand, o=owner, n=v.name) if chance(own, 0.7) else None
    doc.pay["tax_ids_shown"] = bool(v.tax_ids)
    doc.style_overrides = {"top": own.choice(["vendor_left", "vendor_right", "logo_then_vendor"]),
                           "tax_id_place": "footer", "footer": True}
    doc.extra_known += [("vendor_name", brand, "buying group's brand"),
                        ("vendor_name", v.group_line, "buying group's brand and town"),
                        ("vendor_name", owner, "the firm that owns the group's brand")]
    doc.feature("buying group's brand %s over the firm in the footer" % brand)


SELF_BILLING = {
    "de": {"title": ["Gutschrift", "Gutschrift – Provisionsabrechnung", "Provisionsabrechnung", "GUTSCHRIFT",
                     "Abrechnungsgutschrift", "Gutschrift im Gutschriftverfahren"],
           "title_au": ["Gutschrift"],
           "label": ["Leistender:", "Lieferant:", "Leistungserbringer:", "Zahlungsempfänger:", ""],
           "note": ["Abrechnung im Gutschriftverfahren nach § 14 Abs. 2 Satz 2 UStG.",
                    "Gutschrift im Sinne des § 14 Abs. 2 Satz 2 UStG.",
                    "Die Abrechnung erfolgt im Gutschriftverfahren. Bitte prüfen Sie die Angaben.",
                    "Abrechnung per Gutschrift gemäß Vertretervertrag; Einwände bitte binnen 14 Tagen."],
           "note_au": ["Abrechnung im Gutschriftverfahren."],
           "supplier_id": ["Ihre USt-IdNr.:", "USt-IdNr. des Leistenden:", "Ihre Steuernummer:",
                           "Steuer-Nr. Lieferant:", "Ihre USt-ID:"],
           "pay": ["Den Betrag überweisen wir auf Ihr Konto IBAN {iban}.", "Auszahlung auf Ihr Konto: IBAN {iban}",
                   "Zahlung erfolgt auf Ihre Bankverbindung {iban}."],
           "sole": "Handelsvertretung {f} {l}"},
    "en": {"title": ["SELF-BILLED INVOICE", "Self-Billing Invoice", "Self-billed invoice", "SELF BILLING INVOICE"],
           "title_au": ["RECIPIENT CREATED TAX INVOICE", "Recipient Created Tax Invoice", "RCTI"],
           "label": ["Supplier:", "Supplier name:", "Payee:", "Self-billed supplier:", ""],
           "note": ["This is a self-billed invoice issued under our agreement with the supplier.",
                    "Self-billing arrangement: the VAT shown is your output tax, payable by you to HMRC.",
                    "Issued by the customer under a self-billing agreement. Please do not raise your own invoice."],
           "note_au": ["The recipient and the supplier declare that this agreement relates to the above supplies. "
                       "The supplier will not issue tax invoices in respect of these supplies.",
                       "Recipient created tax invoice issued under the agreement with the supplier."],
           "supplier_id": ["Supplier VAT No:", "Your VAT Reg. No:", "Supplier VAT Reg:", "Your VAT number:"],
           "pay": ["Payment will be made to your account IBAN {iban}.", "We will pay into your account: {iban}",
                   "Remittance to: IBAN {iban}"],
           "sole": "{f} {l} Sales Agency"},
    "tr": {"title": ["GİDER PUSULASI", "Gider Pusulası", "Müstahsil Makbuzu"],
           "title_au": ["GİDER PUSULASI"],
           "label": ["Satıcı:", "İşi Yapan:", "Malı Satan / İşi Yapan:", "Satıcının Adı Soyadı:", ""],
           "note": ["Bu belge alıcı tarafından VUK 234. madde uyarınca düzenlenmiştir.",
                    "Gider pusulası alıcı tarafından düzenlenir.", "Belge alıcı tarafından düzenlenmiştir."],
           "note_au": ["Belge alıcı tarafından düzenlenmiştir."],
           "supplier_id": ["Satıcının VKN:", "Satıcı Vergi No:", "Vergi Kimlik No:"],
           "pay": ["Ödeme hesabınıza yapılacaktır: IBAN {iban}", "Tutar {iban} numaralı hesabınıza aktarılacaktır."],
           "sole": "{f} {l}"},
}

MARKETPLACE = {
    "de": {"platform": ["Marktplatz", "Shop-Plattform", "Handelsplattform", "Online-Marktplatz"],
           "label": ["Verkäufer:", "Verkauft von:", "Händler:", "Anbieter:", "Verkauft und versandt von:"],
           "note": ["Diese Rechnung wird von der {m} im Namen und für Rechnung des Verkäufers ausgestellt.",
                    "Ausgestellt von der {m} im Namen und für Rechnung von {s}.",
                    "Leistender Unternehmer ist der oben genannte Verkäufer. Die Rechnung stellt {m} in dessen Namen aus.",
                    "{m} handelt als Vermittler; Vertragspartner ist der Verkäufer."],
           "seller_id": ["USt-IdNr. des Verkäufers:", "USt-IdNr.:", "Steuernummer Verkäufer:"],
           "paid": ["Bezahlt mit Kreditkarte am {date}. Es ist nichts mehr zu zahlen.", "Bereits bezahlt per PayPal.",
                    "Zahlungsart: Kreditkarte – bezahlt"]},
    "en": {"platform": ["Marketplace", "Market", "Seller Services", "Commerce"],
           "label": ["Sold by:", "Seller:", "Merchant:", "Sold and shipped by:"],
           "note": ["Issued by {m} on behalf of the seller named below.",
                    "This invoice is issued by {m} in the name and on behalf of {s}.",
                    "{m} acts as commercial agent and issues this invoice for the seller.",
                    "Invoice issued by {m} on behalf of our partner, the seller above."],
           "seller_id": ["Seller VAT No:", "VAT number:", "Seller VAT ID:"],
           "paid": ["Paid by card on {date} - nothing left to pay.", "Payment method: Visa ending 4417 - paid",
                    "Already paid online. Thank you."]},
    "tr": {"platform": ["Pazaryeri", "Pazar Yeri", "E-Ticaret"],
           "label": ["Satıcı:", "Satıcı Firma:", "Mağaza:"],
           "note": ["Bu fatura {m} tarafından satıcı adına ve hesabına düzenlenmiştir.",
                    "{m} aracı hizmet sağlayıcıdır; satıcı {s}'dir."],
           "seller_id": ["Satıcı VKN:", "Vergi No:"],
           "paid": ["Kredi kartı ile ödenmiştir ({date}).", "Ödeme: Kredi kartı - ödendi"]},
}

GROUPS = {"de": ["ELEKTRA PLUS", "HAUSTECHNIK PARTNER", "BAUPUNKT", "FARBENWELT", "Küchenprofi"],
          "en": ["HOMEPOINT", "BUILDRIGHT", "TOOLNET Partner", "Paint & Decor Centre"],
          "tr": ["YAPI NOKTASI", "ELEKTRO ARTI", "Mobilya Dünyası"]}
GROUP_OWNERS = {"de": ["{b} Einkaufsverbund eG", "{b} Verbundgruppe GmbH", "Einkaufsgenossenschaft {b} eG"],
                "en": ["{b} Buying Group Ltd", "{b} Trading Co-operative Ltd"],
                "tr": ["{b} Birliği A.Ş.", "{b} Grup A.Ş."]}
GROUP_NOTES = {"de": ["{b} ist eine Marke der {o}.", "Mitglied im Einkaufsverbund {b}.",
                      "{b} – ein Partner der {o}"],
               "en": ["{b} is a trading name of {o}, used under licence.", "Member of the {b} buying group.",
                      "An independent {b} member"],
               "tr": ["{b}, {o} markasıdır.", "{b} üyesidir."]}

NO_VAT = {"de": ["Gemäß § 19 UStG wird keine Umsatzsteuer berechnet.", "Kleinunternehmer gem. § 19 UStG",
                 "Im ausgewiesenen Betrag ist gemäß § 19 UStG keine Umsatzsteuer enthalten.",
                 "Kein Ausweis der Umsatzsteuer aufgrund der Kleinunternehmerregelung."],
          "en": ["Not VAT registered", "We are not registered for VAT.", "No VAT charged - supplier not VAT registered",
                 "VAT not applicable: not registered for VAT", "Not registered for GST"],
          "tr": ["GVK 9. madde kapsamında vergiden muaf esnaftır; KDV hesaplanmamıştır.", "KDV'den muaftır",
                 "KDV mükellefi değildir."]}

DEPOSIT = {"de": ["Pfand", "Leergut/Pfand", "Palettenpfand"], "en": ["Container deposit", "Pallet deposit", "Deposit"],
           "tr": ["Depozito", "Palet depozitosu"]}

LEGEND = {"goods": {"en": "goods", "de": "Warenwert", "tr": "mal bedeli"},
          "net": {"en": "net", "de": "netto", "tr": "matrah"},
          "discount": {"en": "discount", "de": "Rabatt", "tr": "iskonto"},
          "shipping": {"en": "delivery", "de": "Fracht", "tr": "nakliye"},
          "tax": {"en": "VAT", "de": "USt.", "tr": "KDV"},
          "total": {"en": "amount payable", "de": "Gesamtbetrag", "tr": "ödenecek tutar"}}


def legend(doc, roles):
    words = [LEGEND.get(r, LEGEND["total"])[doc.lang] for r in roles]
    if getattr(doc, "shipping_words", None):
        words = [doc.shipping_words if r == "shipping" else w for r, w in zip(roles, words)]
    return "(" + ", ".join(words) + ")"
