"""One document per seed: who sells what to whom for how much, which of
its values it prints and in which words, and the truth that follows.

Everything is drawn from the document's own random.Random, in a fixed
order, so a seed alone settles the document. The layout (layout.py) goes
on drawing from the same generator after this module is done.
"""

import datetime
import random
import re
from dataclasses import dataclass, field
from decimal import Decimal

import ids
from fmt import MoneyStyle, canonical, format_date, q2, rate_text
from words import (BANKS, LOCALES, PEOPLE, PLACES, SHOP, STEMS, TAX_OFFICES, TILL_GOODS, TRADES, labels)

D = Decimal
FORMATS = [("pdf", 71), ("eml", 17), ("scan", 8), ("xml", 4)]
KINDS = [("invoice", 63), ("credit_note", 10), ("receipt", 11), ("order_confirmation", 10), ("proforma", 6),
         ("delivery_note", 4), ("quotation", 3), ("statement", 3), ("reminder", 3), ("remittance", 2), ("order_ack", 2)]
FIELDS = ["vendor_name", "document_number", "issue_date", "due_date", "subtotal", "tax_amount", "total_amount",
          "currency", "iban", "tax_id"]


def weighted(rng, pairs):
    total = sum(w for _, w in pairs)
    pick = rng.uniform(0, total)
    for value, w in pairs:
        pick -= w
        if pick <= 0:
            return value
    return pairs[-1][0]


def chance(rng, p):
    return rng.random() < p


@dataclass
class Party:
    name: str                 # as printed, legal form included
    short: str                # without the legal form
    logo: str | None = None   # a short brand printed above the name
    street: str = ""
    town: str = ""
    country: str = ""
    phone: str = ""
    email: str = ""
    web: str = ""
    person: str = ""
    tax_ids: list = field(default_factory=list)  # (kind, printed, compact forms)
    ibans: list = field(default_factory=list)    # compact
    bic: str = ""
    bank: str = ""
    register: str = ""
    tax_office: str = ""


@dataclass
class Item:
    desc: str
    qty: Decimal
    unit: str
    price: Decimal
    rate: Decimal
    amount: Decimal
    sku: str = ""


@dataclass
class TaxLine:
    rate: Decimal
    base: Decimal
    tax: Decimal
    name: str = ""   # "GST", "PST" where a country names its taxes


@dataclass
class Totals:
    goods: Decimal
    net: Decimal
    taxes: list
    total: Decimal
    discount: Decimal = D(0)
    discount_pct: Decimal = D(0)
    shipping: Decimal = D(0)
    shipping_taxed: bool = True
    gross: Decimal = D(0)          # before cash rounding
    rounding: Decimal = D(0)
    paid: Decimal = D(0)
    withheld: Decimal = D(0)
    withheld_frac: str = ""
    gross_pricing: bool = False

    @property
    def tax(self):
        return sum((t.tax for t in self.taxes), D(0))

    @property
    def to_pay(self):
        return self.total - self.paid - self.withheld


@dataclass
class Doc:
    seed: int
    fmt: str
    kind: str
    loc: object
    lang: str
    rng: random.Random
    L: dict = None
    money: MoneyStyle = None
    date_key: str = ""
    jaenner: bool = False
    rate_style: int = 0
    vendor: Party = None
    buyer: Party = None
    number: str = ""
    issue: datetime.date = None
    due: datetime.date = None          # the printed due date, if any
    due_days: int = 0
    terms: str = ""                    # the printed terms sentence, if any
    refs: list = field(default_factory=list)      # (label, value) beside the number
    orig: tuple = None                 # a credit note's invoice: (number, date)
    items: list = field(default_factory=list)
    t: Totals = None
    summary: list = field(default_factory=list)   # (role, value, extra) rows, top down
    neg: str = ""                      # "", "all", "summary": where a credit prints minus
    pay: dict = field(default_factory=dict)
    notes: list = field(default_factory=list)
    features: list = field(default_factory=list)
    priced: bool = True                # prints amounts of its own
    einv: dict = None                  # how the document is also an e-invoice, if it is
    extra_known: list = field(default_factory=list)  # (field, value, what it is) the tables below miss

    # --- printing helpers used by the layout --------------------------------------
    def pick(self, key, **values):
        words = self.L[key]
        text = self.rng.choice(words)
        return fill(text, **values)

    def amt(self, value, place="summary"):
        """An amount as printed at a place: item, summary, total or text."""
        shown = self.money.display
        named = shown == "all" or (shown == "summary" and place in ("summary", "total")) or \
            (shown == "total_only" and place == "total") or (place == "text" and shown != "none")
        negate = self.neg == "all" or (self.neg == "summary" and place != "item")
        return self.money.amount(-value if negate else value, named)

    def date(self, d):
        return format_date(d, self.date_key, self.lang, self.jaenner)

    def rate(self, r):
        return rate_text(r, self.lang, self.money.decimal, self.rate_style)

    def feature(self, text):
        self.features.append(text)


def fill(text, **values):
    for key, value in values.items():
        text = text.replace("{" + key + "}", str(value))
    return text


# --- parties ------------------------------------------------------------------------

ASCII = str.maketrans({"ä": "a", "ö": "o", "ü": "u", "ß": "ss", "é": "e", "è": "e", "à": "a", "ç": "c", "î": "i",
                       "í": "i", "ñ": "n", "ı": "i", "İ": "I", "ş": "s", "Ş": "S", "ğ": "g", "Ğ": "G", "Ç": "C",
                       "Ö": "O", "Ü": "U", "Ä": "A", "â": "a", "ł": "l", "ę": "e", "ą": "a", "Ł": "L", "’": "",
                       "'": "", " ": "-", "&": "-", ".": ""})


def tr_title(text):
    """Title case with Turkish dotted and dotless i."""
    lower = lambda w: w.replace("I", "ı").replace("İ", "i").lower()  # noqa: E731
    return " ".join(w[:1] + lower(w[1:]) for w in text.split())


def domain(loc, stem, trade):
    tld = {"GB": ".co.uk", "US": ".com", "IE": ".ie", "AU": ".com.au", "CA": ".ca", "DE": ".de", "AT": ".at",
           "CH": ".ch", "TR": ".com.tr", "NL": ".nl", "FR": ".fr", "IT": ".it", "PL": ".pl", "BE": ".be"}[loc.country]
    base = (stem + "-" + trade.split()[0]).lower().translate(ASCII)
    return "".join(ch for ch in base if ch.isalnum() or ch == "-").strip("-") + tld


def fill_pattern(rng, pattern):
    return "".join(str(rng.randrange(10)) if ch == "#" else rng.choice("ABDEFHJLNPRSTUWXY") if ch == "A" else ch
                   for ch in pattern)


def phone(rng, country):
    d = lambda n: "".join(str(rng.randrange(10)) for _ in range(n))  # noqa: E731
    return {
        "GB": lambda: "0%s %s %s" % (d(3), d(3), d(4)), "US": lambda: "(%s) 555-%s" % (d(3), d(4)),
        "IE": lambda: "+353 1 %s %s" % (d(3), d(4)), "AU": lambda: "(0%d) 5550 %s" % (rng.randrange(2, 9), d(4)),
        "CA": lambda: "(%s) 555-%s" % (d(3), d(4)), "DE": lambda: "+49 %s %s" % (d(3), d(6)),
        "AT": lambda: "+43 %s %s" % (d(3), d(6)), "CH": lambda: "+41 %s %s %s %s" % (d(2), d(3), d(2), d(2)),
        "TR": lambda: "(0%s) %s %s %s" % (d(3), d(3), d(2), d(2)),
    }.get(country, lambda: "+%s %s %s" % ({"NL": 31, "FR": 33, "IT": 39, "PL": 48, "BE": 32}[country], d(3), d(6)))()


def company_name(rng, loc, lang, stem, trade, suffix):
    word = trade["name"][loc.lang if loc.lang in trade["name"] else "en"]
    if loc.country == "TR":
        name = "%s %s" % (stem, word)
        return ("%s %s" % (name if chance(rng, 0.7) else tr_title(name), suffix)).strip()
    if loc.lang == "de" and chance(rng, 0.35):
        return ("%s %s %s" % (word, stem, suffix)).strip()
    if chance(rng, 0.1):
        other = rng.choice([s for s in STEMS[loc.country] if s != stem])
        return ("%s & %s %s" % (stem, other, suffix)).strip()
    return ("%s %s %s" % (stem, word, suffix)).strip()


def make_party(rng, loc, lang, taken, role):
    stem = rng.choice([s for s in STEMS[loc.country] if s not in taken])
    taken.add(stem)
    trade = rng.choice(TRADES)
    if role == "shop":
        trade = dict(SHOP, name={lang: rng.choice(words) for lang, words in SHOP["names"].items()})
    suffix = rng.choice(loc.legal) if role != "buyer" else rng.choice([s for s in loc.legal if s] or [""])
    name = company_name(rng, loc, lang, stem, trade, suffix)
    short = name[: -len(suffix)].strip() if suffix and name.endswith(suffix) else name
    streets, towns, country = PLACES[loc.country]
    town, code = rng.choice(towns)
    code = fill_pattern(rng, code)
    town_line = "%s %s" % ((town, code) if loc.country in ("GB", "US", "IE", "AU", "CA") else (code, town))
    number, street = rng.randrange(1, 220), rng.choice(streets)
    if loc.country in ("GB", "US", "IE", "AU", "CA"):
        street = rng.choice(["{n} {s}", "Unit {n}, {s}", "{n} {s}, Suite {u}"]).format(
            n=number, s=street, u=rng.randrange(100, 900))
    elif loc.country == "TR":
        street = "%s No: %s" % (street, number)
    else:
        street = "%s %s" % (street, number)
    first, last = rng.choice(PEOPLE[lang if lang in PEOPLE else "en"])
    dom = domain(loc, stem, trade["name"]["en"])
    mailbox = {"en": ["billing", "accounts", "invoices", "info"], "de": ["rechnung", "buchhaltung", "info"],
               "tr": ["fatura", "muhasebe", "info"]}[loc.lang]
    p = Party(name=name, short=short, street=street, town=town_line, country=country, phone=phone(rng, loc.country),
              email="%s@%s" % (rng.choice(mailbox), dom), web="www." + dom, person="%s %s" % (first, last))
    p.city, p.postcode, p.country_code = town, code, loc.country
    p.trade = trade
    p.first = first
    return p


def add_vendor_ids(rng, doc, v):
    loc = doc.loc
    for kind in loc.tax_ids:
        printed, forms = ids.make_tax_id(rng, kind)
        v.tax_ids.append((kind, printed, forms))
    if loc.country == "DE" and chance(rng, 0.5):
        keep = rng.choice(["de_vat", "de_stnr"])
        v.tax_ids = [t for t in v.tax_ids if t[0] == keep]
    if loc.country == "TR":
        v.tax_office = rng.choice(TAX_OFFICES)
    if loc.iban_country:
        v.ibans = [ids.make_iban(rng, loc.iban_country) for _ in range(2)]
        v.bic = ids.bic(rng, loc.iban_country)
    v.bank = rng.choice(BANKS[loc.country])
    if loc.country == "GB":
        v.register = "%08d" % rng.randrange(10 ** 6, 10 ** 8)
    elif loc.lang == "de":
        v.register = str(rng.randrange(1000, 99999))
    else:
        v.register = str(rng.randrange(10000, 999999))


# --- numbers and dates -----------------------------------------------------------------

def doc_number(rng, loc, kind, year, vendor):
    y, yy, n = str(year), str(year)[2:], rng.randrange(1, 99999)
    initials = "".join(w[0] for w in vendor.short.split()[:2]).upper().translate(ASCII)
    # Initials that spell the word for number ("NO 054071") read as its label, to a customer as to a reader.
    if initials in ("NO", "NR"):
        initials = initials[0]
    prefix = rng.choice({
        "invoice": ["INV", "IN", "SI", "RE", "R", "F", "AR", initials],
        "credit_note": ["CN", "CR", "GS", "G", "CRN", "KR"],
        "order_confirmation": ["SO", "AB", "OC", "ORD", "A"],
        "proforma": ["PF", "PRO", "PI", "VK"],
        "receipt": [""],
        "delivery_note": ["LS", "DN", "D", "LF"], "quotation": ["AN", "QU", "Q", "ANG", "OF"],
        "statement": ["ST", "KA"], "reminder": ["M", "MA", "REM"], "remittance": ["ZA", "PA", "RA"],
        "order_ack": ["OA", "BB", "SO"],
    }[kind])
    if kind == "receipt":
        return rng.choice(["%04d" % (n % 10000), "%06d" % n, "%04d-%04d" % (rng.randrange(1, 40), n % 10000),
                           "%d" % n])
    if loc.country == "TR" and kind in ("invoice", "credit_note", "delivery_note") and chance(rng, 0.6):
        series = rng.choice(["GIB", "ARS", "EAR", vendor.short[:3].upper().translate(ASCII) or "ABC"])
        return "%s%s%09d" % (series, y, rng.randrange(1, 10 ** 6))
    return rng.choice([
        "{p}-{y}-{n:04d}", "{p}{n:05d}", "{y}-{n:04d}", "{p}-{n}", "{n}", "{p}{yy}{n:04d}", "{p}/{y}/{n:03d}",
        "{y}/{n:05d}", "{p}-{yy}-{n:04d}", "{p} {n:06d}", "{p}{y}{n:05d}",
    ]).format(p=prefix, y=y, yy=yy, n=n)


def random_date(rng):
    start = datetime.date(2023, 1, 1)
    return start + datetime.timedelta(days=rng.randrange(0, 1276))


def rates_for(rng, loc, issue):
    if loc.country == "CH" and issue.year < 2024:
        return ["7.7", "2.5", "3.7"]
    if loc.country == "TR" and issue < datetime.date(2023, 7, 10):
        return ["18", "8", "1"]
    if loc.country == "US":
        return [rng.choice(loc.rates)]  # one state's rate
    return loc.rates


# --- money ---------------------------------------------------------------------------

SYMBOLS = {  # (prefix symbols, suffix symbols) per currency
    "GBP": (["£", "GBP "], ["GBP"]), "USD": (["$", "US$", "USD "], ["USD"]),
    "EUR": (["€", "€ ", "EUR "], ["EUR", "€"]), "CHF": (["CHF ", "Fr. "], ["CHF", "Fr."]),
    "TRY": (["₺"], ["TL", "TRY", "₺"]), "AUD": (["$", "A$", "AUD "], ["AUD"]), "CAD": (["$", "C$", "CAD "], ["CAD"]),
}


def money_style(rng, doc):
    loc, cur = doc.loc, doc.cur
    thousands, decimal = rng.choice(loc.numbers)
    if doc.lang == "en" and loc.lang != "en" and loc.country not in ("CH",) and chance(rng, 0.5):
        thousands, decimal = ",", "."  # an English document from a comma country
    m = MoneyStyle(thousands=thousands, decimal=decimal)
    # Where the currency stands: the usual place for the language first.
    prefix_first = cur in ("GBP", "USD", "AUD", "CAD") or (cur == "CHF" and chance(rng, 0.5))
    position = "prefix" if (prefix_first and chance(rng, 0.85)) or (not prefix_first and chance(rng, 0.12)) else "suffix"
    prefixes, suffixes = SYMBOLS[cur]
    symbol = rng.choice(prefixes if position == "prefix" else suffixes)
    m.symbol, m.space = symbol.strip(), symbol.endswith(" ")
    m.position = position
    m.display = weighted(rng, [("all", 50), ("total_only", 16), ("header", 12), ("note", 6), ("none", 8),
                               ("summary", 8)])
    return m


# --- items and totals ---------------------------------------------------------------------

# What a price in euros comes to in each currency, roughly.
SCALE = {"TRY": 32, "USD": 1.1, "CAD": 1.4, "AUD": 1.5}


def price(rng, low, high, scale=1):
    value = rng.uniform(low, high) * scale
    style = rng.random()
    if style < 0.3:
        return D(int(value))
    if style < 0.45:
        return D(int(value)) + D(rng.choice(["0.50", "0.90", "0.95", "0.99"]))
    return q2(D(str(round(value, 2))))


def make_items(rng, doc, count, rates):
    lang = doc.lang
    goods = doc.vendor.trade["goods"]
    items = []
    for i in range(count):
        desc, unit, low, high = goods[i % len(goods)]
        text = desc[lang] if lang in desc else desc["en"]
        if i >= len(goods):
            text += rng.choice([", lot %d", " (%d)", " - batch %d", " #%d"]) % (i // len(goods) + 1)
        if unit == "h" and chance(rng, 0.5):
            qty = D(rng.choice(["0.5", "1.5", "2.25", "3.5", "7.75", "12.5", "4", "8", "16"]))
        elif unit in ("mo",) or high > 250:
            qty = D(rng.choice([1, 1, 1, 2, 3]))
        else:
            qty = D(rng.randrange(1, 60))
        p = price(rng, low, high, SCALE.get(doc.cur, 1))
        rate = D(rates[0]) if len(rates) == 1 else D(rng.choice(rates))
        sku = rng.choice(["", "%06d" % rng.randrange(10 ** 6), "%s-%03d" % (doc.vendor.short[:2].upper(), i + 1),
                          "40%011d" % rng.randrange(10 ** 11)])
        items.append(Item(text, qty, doc.L["units"][unit], p, rate, q2(qty * p), sku))
    return items


def ca_tax_names(rng, town):
    if "QC" in town:
        return [("GST", D("5")), ("QST", D("9.975"))]
    if "BC" in town:
        return [("GST", D("5")), ("PST", D("7"))]
    if "AB" in town:
        return [("GST", D("5"))]
    return [("HST", D("13"))]


def make_totals(rng, doc, flags):
    """The summary's numbers, added up as the supplier's software would."""
    items = doc.items
    goods = sum((i.amount for i in items), D(0))
    t = Totals(goods=goods, net=goods, taxes=[], total=goods)
    if "gross_pricing" in flags:
        # Prices include the tax: the tax is carved out of each rate's gross.
        t.gross_pricing = True
        by_rate = {}
        for i in items:
            by_rate[i.rate] = by_rate.get(i.rate, D(0)) + i.amount
        for rate, gross in sorted(by_rate.items(), reverse=True):
            tax = q2(gross * rate / (100 + rate))
            t.taxes.append(TaxLine(rate, gross - tax, tax))
        t.net = goods - t.tax
        t.gross = t.total = goods
        return t
    if "discount" in flags:
        t.discount_pct = D(rng.choice(["2", "3", "5", "10", "12.5", "15"]))
        t.discount = q2(goods * t.discount_pct / 100)
    if "shipping" in flags:
        t.shipping = price(rng, 4, 45, SCALE.get(doc.cur, 1))
        t.shipping_taxed = not (doc.loc.country == "US" and chance(rng, 0.6))
    base_by_rate = {}
    for i in items:
        base_by_rate[i.rate] = base_by_rate.get(i.rate, D(0)) + i.amount
    standard = max(base_by_rate) if base_by_rate else D(doc.loc.rates[0])
    base_by_rate[standard] = base_by_rate.get(standard, D(0)) - t.discount + (t.shipping if t.shipping_taxed else 0)
    per_line = "per_line_tax" in flags and not t.discount and len(base_by_rate) > 0
    if "no_tax" in flags:
        t.taxes = [TaxLine(D(0), sum(base_by_rate.values()), D(0))]
    elif doc.loc.country == "CA":
        for name, rate in ca_tax_names(rng, doc.vendor.town):
            base = base_by_rate[standard]
            t.taxes.append(TaxLine(rate, base, q2(base * rate / 100), name))
    else:
        for rate, base in sorted(base_by_rate.items(), reverse=True):
            if per_line:
                tax = sum((q2(i.amount * rate / 100) for i in items if i.rate == rate), D(0))
                if t.shipping_taxed and rate == standard:
                    tax += q2(t.shipping * rate / 100)
            else:
                tax = q2(base * rate / 100)
            t.taxes.append(TaxLine(rate, base, tax))
    t.net = sum(base_by_rate.values(), D(0))
    t.gross = t.net + t.tax + (0 if t.shipping_taxed else t.shipping)
    t.total = t.gross
    if "cash_rounding" in flags:
        t.total = (t.gross * 20).quantize(D(1), rounding="ROUND_HALF_UP") / 20
        t.total = q2(t.total)
        t.rounding = t.total - t.gross
    if "paid" in flags:
        share = D(rng.choice(["0.2", "0.25", "0.3", "0.5", "1"]))
        t.paid = q2(t.total * share) if share != 1 else t.total
        if share != 1 and chance(rng, 0.5):
            rounded = D(int(t.paid / 10) * 10 or 10)
            if rounded < t.total:  # a small bill's round deposit would pay it all
                t.paid = rounded
        # A deposit comes before the invoice, a payment in full after it.
        full = share == 1
        days = rng.randrange(0, 20) if full else -rng.randrange(1, 30)
        doc.pay["paid_on"] = doc.issue + datetime.timedelta(days=days)
        doc.pay["paid_in_full"] = full
    if "withholding" in flags:
        k = rng.choice([2, 4, 5, 7, 9])
        t.withheld_frac = "%d/10" % k
        t.withheld = q2(t.tax * k / 10)
    return t


def summary_rows(rng, doc, flags):
    """The summary block top down as (role, value) rows; the layout words
    and places them. Which rows there are settles the subtotal's truth."""
    t, rows = doc.t, []
    if t.gross_pricing:
        rows.append(("total", t.total))
        if "net_shown" in flags:
            rows.insert(0, ("net", t.net))
        for tax in t.taxes:
            rows.append(("incl_tax", tax))
        return rows
    if t.discount or (t.shipping and t.shipping_taxed):
        rows.append(("goods", t.goods))
        if t.discount:
            rows.append(("discount", -t.discount))
        if t.shipping and t.shipping_taxed:
            rows.append(("shipping", t.shipping))
        if chance(rng, 0.55):
            rows.append(("net", t.net))
    elif chance(rng, 0.92):
        rows.append(("net", t.net))
    if "no_tax" in flags:
        if "zero_tax_line" in flags:
            rows.append(("tax", t.taxes[0]))
    else:
        rows.extend(("tax", tax) for tax in t.taxes)
        if len(t.taxes) > 1 and chance(rng, 0.5):
            rows.append(("tax_sum", t.tax))
    if t.shipping and not t.shipping_taxed:
        rows.append(("shipping", t.shipping))
    if t.rounding:
        if chance(rng, 0.6):
            rows.append(("gross", t.gross))
        rows.append(("rounding", t.rounding))
    if t.withheld:
        if "gross_shown" in flags:
            rows.append(("total", t.total))
        rows.append(("withheld", -t.withheld))
        rows.append(("to_pay", t.to_pay))
        return rows
    rows.append(("total", t.total))
    if t.paid:
        rows.append(("paid", -t.paid))
        rows.append(("balance", t.to_pay))
    return rows


# --- the document --------------------------------------------------------------------------

def choose_locale(rng):
    loc = weighted(rng, [(l, l.weight) for l in LOCALES])
    lang = loc.lang
    if loc.lang in ("de", "tr") and chance(rng, 0.12):
        lang = "en"
    return loc, lang


def currency_for(rng, loc, kind):
    if kind == "receipt":
        return loc.currency
    if loc.country == "GB" and chance(rng, 0.05):
        return rng.choice(["EUR", "USD"])
    if loc.country == "DE" and chance(rng, 0.03):
        return rng.choice(["USD", "CHF"])
    if loc.country == "CH" and chance(rng, 0.15):
        return "EUR"
    if loc.country == "TR" and chance(rng, 0.06):
        return rng.choice(["EUR", "USD"])
    return loc.currency


def plan_flags(rng, doc):
    """Which summary and payment features this document has."""
    kind, loc, f = doc.kind, doc.loc, set()
    if kind == "receipt":
        if loc.country not in ("US", "CA"):
            f.add("gross_pricing")
        f.add(rng.choice(["cash", "card"]))
        return f
    if chance(rng, 0.06) and loc.country not in ("US", "CA", "AU"):
        f.add("gross_pricing")
        if chance(rng, 0.5):
            f.add("net_shown")
        return f
    if chance(rng, 0.05) and loc.country in ("DE", "AT", "NL", "FR", "IT", "PL", "BE", "GB", "IE"):
        f.add("no_tax")
        if chance(rng, 0.5):
            f.add("zero_tax_line")
    if chance(rng, 0.22) and kind != "credit_note":
        f.add("discount")
    if chance(rng, 0.25) and kind in ("invoice", "order_confirmation", "proforma"):
        f.add("shipping")
    if chance(rng, 0.25) and len(doc.rates) > 1 and "discount" not in f and loc.country not in ("US", "CA"):
        f.add("multi_rate")
    if chance(rng, 0.4):
        f.add("per_line_tax")
    if loc.country == "CH" and chance(rng, 0.5) or loc.country in ("NL", "BE") and chance(rng, 0.2):
        f.add("cash_rounding")
    if kind in ("invoice", "order_confirmation") and chance(rng, 0.12):
        f.add("paid")
    if loc.country == "TR" and kind == "invoice" and not {"no_tax", "paid"} & f and chance(rng, 0.12):
        f.add("withholding")
        if chance(rng, 0.6):
            f.add("gross_shown")
    return f


def plan_dates(rng, doc):
    doc.issue = random_date(rng)
    doc.due_days = rng.choice([7, 10, 14, 14, 21, 30, 30, 30, 45, 60])
    due = doc.issue + datetime.timedelta(days=doc.due_days)
    doc.date_key = rng.choice(doc.loc.dates)
    doc.jaenner = doc.loc.country == "AT" and chance(rng, 0.7)
    if doc.kind in ("receipt",):
        return
    terms = weighted(rng, [("field", 40), ("terms", 25), ("terms_due", 12), ("skonto", 8), ("now", 6), ("none", 9)])
    if doc.kind == "credit_note":
        terms = "none"
    if doc.kind == "proforma":
        terms = rng.choice(["prepay", "field"])
    if doc.kind == "order_confirmation":
        terms = rng.choice(["terms", "none", "none", "field"])
    if doc.kind in ("delivery_note", "statement", "reminder", "remittance", "order_ack"):
        terms = "none"
    if doc.kind == "quotation":
        terms = rng.choice(["none", "terms"])  # a quotation's terms set no date
    doc.pay["terms"] = terms
    if terms in ("field", "terms_due"):
        doc.due = due
    if terms == "field" and chance(rng, 0.35):
        doc.pay["also_terms"] = True
    if terms == "skonto":
        doc.pay["skonto_pct"] = rng.choice(["2", "3", "1.5"])
        doc.pay["skonto_date"] = doc.issue + datetime.timedelta(days=rng.choice([7, 8, 10, 14]))
        if chance(rng, 0.5):
            doc.due = due


def plan_refs(rng, doc):
    """The other numbers and dates a header carries beside the document's own."""
    issue, refs = doc.issue, []
    last_month = issue.replace(day=1) - datetime.timedelta(days=1)

    def before(lo, hi):
        return issue - datetime.timedelta(days=rng.randrange(lo, hi))

    makers = {
        "customer_no": lambda: rng.choice(["C-%05d", "K-%05d", "%06d", "M-%04d", "D%05d"]) % rng.randrange(1, 99999),
        "order_no": lambda: rng.choice(["PO-%04d", "45%08d", "B-2025-%03d", "PO %05d", "ORD-%05d"]) % rng.randrange(1, 99999),
        "order_date": lambda: before(2, 30),
        "delivery_no": lambda: rng.choice(["LS-%06d", "DN-%05d", "%06d", "İRS%09d" if doc.lang == "tr" else "D%07d"]) % rng.randrange(1, 99999),
        "delivery_date": lambda: before(0, 10),
        "service_period": lambda: (last_month.replace(day=1), last_month),
        "your_ref": lambda: rng.choice(["%s" % doc.buyer.person if doc.buyer else "-", "T-%04d" % rng.randrange(9999)]),
        "our_ref": lambda: doc.vendor.person.split()[0][0] + ". " + doc.vendor.person.split()[-1],
        "contract": lambda: "V-%d-%03d" % (issue.year - rng.randrange(0, 3), rng.randrange(1, 999)),
        "project": lambda: rng.choice(["P-%04d", "%d-B", "Site %d"]) % rng.randrange(1, 9999),
    }
    wanted = [k for k in makers if chance(rng, {"customer_no": 0.5, "order_no": 0.35, "order_date": 0.25,
                                                   "delivery_no": 0.2, "delivery_date": 0.25}.get(k, 0.1))]
    if doc.kind == "receipt":
        wanted = []
    if doc.kind in ("statement", "reminder", "remittance"):
        wanted = [k for k in wanted if k in ("customer_no", "your_ref", "our_ref", "contract")]
    if doc.kind == "delivery_note":
        wanted = [k for k in wanted if k not in ("delivery_no", "delivery_date")]  # its own number and date
    if doc.kind == "order_confirmation" and "order_date" in wanted:
        wanted.remove("order_date")  # its own date may be labelled "Order Date"
    for key in wanted:
        label = doc.pick(key)
        refs.append((key, label, makers[key]()))
    if doc.kind == "credit_note" and chance(rng, 0.8):
        d = issue - datetime.timedelta(days=rng.randrange(5, 60))
        doc.orig = (doc_number(rng, doc.loc, "invoice", d.year, doc.vendor), d)
    if doc.kind == "quotation" or doc.kind in ("proforma", "order_confirmation") and chance(rng, 0.3):
        label = doc.pick("valid_until")
        refs.append(("valid_until", label, issue + datetime.timedelta(days=rng.choice([14, 30]))))
    doc.ref_values = refs
    doc.refs = [(label, ref_text(doc, value)) for _, label, value in refs]


def ref_text(doc, value):
    if isinstance(value, datetime.date):
        return doc.date(value)
    if isinstance(value, tuple):
        return "%s - %s" % (doc.date(value[0]), doc.date(value[1]))
    return value


def plan_payment(rng, doc):
    v, p = doc.vendor, doc.pay
    if doc.kind == "receipt":
        p["ibans"] = []
        return
    show_bank = chance(rng, {"invoice": 0.85, "proforma": 0.9, "order_confirmation": 0.4, "credit_note": 0.3,
                             "delivery_note": 0.15, "order_ack": 0.15, "quotation": 0.4, "statement": 0.8,
                             "reminder": 0.95, "remittance": 0.3}[doc.kind])
    p["ibans"] = []
    if v.ibans and show_bank:
        p["ibans"] = v.ibans[:2] if chance(rng, 0.15) else v.ibans[:1]
    p["bank_style"] = "iban" if v.ibans else "domestic"
    p["show_bank"] = show_bank
    p["grouped"] = chance(rng, 0.7)
    if doc.buyer and doc.loc.iban_country and chance(rng, 0.1):
        p["customer_iban"] = ids.make_iban(rng, doc.loc.iban_country)
        if chance(rng, 0.5):
            p["ibans"] = []  # a direct debit note names only the customer's account
    if doc.kind == "invoice" and chance(rng, 0.2):
        p["slip"] = True


def plan_tax_ids(rng, doc):
    odds = {"US": 0.12, "CA": 0.6, "TR": 0.95}.get(doc.loc.country, 0.85)
    if doc.kind == "receipt":
        odds *= 0.7
    doc.pay["tax_ids_shown"] = chance(rng, odds)
    company = doc.buyer is not None and doc.buyer.name != doc.buyer.person
    doc.pay["buyer_tax_id_shown"] = company and chance(rng, 0.35 if doc.loc.country != "TR" else 0.7)


def plan_credit_sign(rng, doc):
    if doc.kind != "credit_note":
        return
    doc.neg = weighted(rng, [("all", 45), ("summary", 20), ("", 35)])
    doc.money.negative = rng.choice(["-", "-", "()", "trailing", "minus"]) if doc.neg else "-"


def make_document(seed, allowed_formats=None, allowed_kinds=None):
    """The document of one seed, or None when its format or type is not allowed."""
    rng = random.Random(seed)
    fmt = weighted(rng, FORMATS)
    if allowed_formats is not None and fmt not in allowed_formats:
        return None
    kind = weighted(rng, KINDS)
    loc, lang = choose_locale(rng)
    if fmt == "xml":
        from einvoice import SYNTAX
        kind = weighted(rng, [("invoice", 85), ("credit_note", 15)])
        loc = weighted(rng, [(l, l.weight) for l in LOCALES if l.country in SYNTAX])
        lang = loc.lang
    if allowed_kinds is not None and kind not in allowed_kinds:
        return None
    doc = Doc(seed=seed, fmt=fmt, kind=kind, loc=loc, lang=lang, rng=rng)
    doc.L = labels(lang, loc)
    doc.cur = currency_for(rng, loc, kind)
    doc.money = money_style(rng, doc)
    doc.rate_style = rng.randrange(2)
    taken = set()
    doc.vendor = make_party(rng, loc, lang, taken, "shop" if kind == "receipt" else "vendor")
    add_vendor_ids(rng, doc, doc.vendor)
    b2c = kind == "receipt" or chance(rng, 0.08)
    buyer_loc = loc
    if loc.country in ("NL", "FR", "IT", "PL", "BE") or (loc.country in ("DE", "AT") and chance(rng, 0.1)):
        # A supplier in another EU country: the buyer is abroad, the tax reverse-charged.
        abroad = rng.choice([c for c in ("DE", "AT", "NL", "BE") if c != loc.country])
        buyer_loc = next(other for other in LOCALES if other.country == abroad)
    doc.buyer = None if kind == "receipt" and chance(rng, 0.9) else make_party(rng, buyer_loc, lang, taken, "buyer")
    if doc.buyer and b2c:
        doc.buyer.name = doc.buyer.short = doc.buyer.person
    if doc.buyer:
        printed, forms = ids.make_tax_id(rng, buyer_loc.tax_ids[0])
        doc.buyer.tax_ids = [(buyer_loc.tax_ids[0], printed, forms)]
        doc.buyer.tax_office = rng.choice(TAX_OFFICES)
    plan_dates(rng, doc)
    doc.number = doc_number(rng, loc, kind, doc.issue.year, doc.vendor)
    doc.rates = rates_for(rng, loc, doc.issue)
    flags = plan_flags(rng, doc)
    if loc.country != "CH" and buyer_loc.country != loc.country and "no_tax" not in flags and kind != "receipt":
        flags.add("no_tax")
        flags.add("reverse_charge")
        flags.discard("gross_pricing")
    if fmt == "xml":
        flags -= {"gross_pricing", "net_shown"}
    import einvoice
    import parties
    einvoice.plan_early(rng, doc, flags)
    parties.plan_early(doc, flags)
    doc.flags = flags
    rates = doc.rates if "multi_rate" in flags else doc.rates[:1]
    if "no_tax" in flags:
        flags.discard("multi_rate")
        rates = ["0"]
    if kind == "receipt" and lang != "en" and loc.country != "CH" and chance(rng, 0.3):
        rates = doc.rates[:2]
    count = rng.choice([14, 18, 22, 26]) if chance(rng, 0.12) and kind != "receipt" else \
        (rng.randrange(1, 9) if kind == "receipt" else rng.choice([1, 1, 2, 2, 3, 3, 4, 5, 6, 8]))
    if "multi_rate" in flags:
        count = max(count, 2)
    doc.items = make_till_items(rng, doc, count, rates) if kind == "receipt" else make_items(rng, doc, count, rates)
    if "multi_rate" in flags and len({i.rate for i in doc.items}) < 2:
        doc.items[0].rate, doc.items[1].rate = D(rates[0]), D(rates[1])
    doc.t = make_totals(rng, doc, flags)
    doc.summary = summary_rows(rng, doc, flags)
    plan_refs(rng, doc)
    plan_payment(rng, doc)
    plan_tax_ids(rng, doc)
    plan_credit_sign(rng, doc)
    plan_extras(rng, doc)
    parties.plan_late(doc)
    if doc.einv:
        einvoice.plan_late(rng, doc)
    import papers
    if kind in papers.KINDS:
        papers.plan(rng, doc)
    import stapled
    stapled.plan(doc)
    import overleaf
    overleaf.plan(doc)
    import ledger
    ledger.plan(doc)
    import trade
    trade.plan(doc)
    import billing
    billing.plan(doc)
    import efatura
    efatura.plan(doc)
    import contract
    contract.plan(doc)
    return doc


# What a unit of a currency came to in another, roughly, for an invoice's rate.
RATES = {("EUR", "GBP"): 0.85, ("USD", "GBP"): 0.78, ("USD", "EUR"): 0.92, ("CHF", "EUR"): 1.05,
         ("EUR", "CHF"): 0.95, ("EUR", "TRY"): 35.0, ("USD", "TRY"): 32.0}


def plan_extras(rng, doc):
    """What some suppliers print beside the values: a rate for a foreign
    currency, a brand they trade under."""
    if doc.cur != doc.loc.currency and doc.kind != "receipt":
        base = RATES[(doc.cur, doc.loc.currency)]
        doc.fx = D(str(round(base * rng.uniform(0.95, 1.05), 4)))
    v = doc.vendor
    if doc.kind not in ("receipt", "remittance") and chance(rng, 0.07):
        other = rng.choice([s for s in STEMS[doc.loc.country] if s not in v.name])
        v.trading = rng.choice(["%s %s" % (other, v.trade["name"]["en" if doc.loc.lang != "tr" else "tr"]),
                                other.upper() if doc.loc.country != "TR" else other, "%s %s" % (other, "Direct")])
        doc.feature("trades as %s" % v.trading)


def make_till_items(rng, doc, count, rates):
    goods = TILL_GOODS[doc.lang]
    scale = 1 if doc.lang == "tr" else SCALE.get(doc.cur, 1)  # Turkish goods are priced in lira
    items = []
    for _ in range(count):
        name, low, high = rng.choice(goods)
        qty = D(rng.choice([1, 1, 1, 2, 3]))
        p = price(rng, low, high, scale)
        rate = D(rng.choice(rates))
        items.append(Item(name, qty, "", p, rate, q2(qty * p)))
    return items


# --- the truth --------------------------------------------------------------------------------

def truth(doc, text):
    """Per field every acceptable canonical value, or None where the
    document does not carry the field. text is everything the document
    shows (the currency counts as carried only where it is printed)."""
    t = doc.t
    sign = -1 if doc.neg else 1

    def amounts(*values):
        out = []
        for v in values:
            out.append(canonical(sign * v))
            if doc.kind == "credit_note" and not doc.neg:
                out.append(canonical(-v))  # a credit printed unsigned may be read either way
        return sorted(set(out))

    roles = [r for r, _ in doc.summary]
    subtotal = [t.net]
    # A subtotal printed before shipping adds up with it to the total as well
    # as the net after it: either reading is right. One printed before a
    # discount the document deducts is not the net the tax is charged on.
    if "goods" in roles and "discount" not in roles:
        subtotal.append(t.goods)
    totals = [t.total]
    if "gross" in roles:
        totals.append(t.gross)
    vendor_ids = []
    for kind, _, forms in doc.vendor.tax_ids if doc.pay.get("tax_ids_shown") else []:
        vendor_ids.extend(forms)
    vendor_ids.extend(doc.pay.get("grid_id_forms", []))
    names = {doc.vendor.name, doc.vendor.short}
    if getattr(doc.vendor, "trading", None):
        names.add(doc.vendor.trading)
    own = doc.priced  # a paper that restates others' amounts has none of its own
    return {
        "vendor_name": sorted(names),
        "document_number": [doc.number] if doc.number else None,
        "issue_date": [doc.issue.isoformat()],
        "due_date": [doc.due.isoformat()] if doc.due else None,
        "subtotal": amounts(*subtotal) if own else None,
        "tax_amount": amounts(t.tax) if own else None,
        "total_amount": amounts(*totals) if own else None,
        "currency": [doc.cur] if currency_printed(doc, text) else None,
        "iban": sorted(doc.pay.get("payee_ibans") or doc.pay["ibans"]) or None,
        "tax_id": sorted(set(vendor_ids)) or None,
    }


# What names a currency in print: a symbol, or a code standing as a word of its
# own (not "TL-2025-0042", not "EUROPE"), or "Fr." beside an amount ("Fr. 28.07",
# "28.07 Fr.").
CURRENCY_MARKS = {"GBP": [r"£", r"\bGBP\b"], "USD": [r"\$", r"\bUSD\b"], "EUR": [r"€", r"\bEUR\b"],
                  "CHF": [r"\bCHF\b", r"\bFr\. ?\d", r"\d ?Fr\."], "TRY": [r"₺", r"\bTL\b(?![-/])", r"\bTRY\b"],
                  "AUD": [r"\$", r"\bAUD\b"], "CAD": [r"\$", r"\bCAD\b"]}


def currency_printed(doc, text):
    return any(re.search(mark, text) for mark in CURRENCY_MARKS[doc.cur])
