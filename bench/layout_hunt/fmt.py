"""How a document prints its numbers, amounts, rates and dates."""

from dataclasses import dataclass
from decimal import ROUND_HALF_UP, Decimal

from words import MONTHS, MONTHS_SHORT

CENT = Decimal("0.01")


def q2(value):
    return Decimal(value).quantize(CENT, ROUND_HALF_UP)


def canonical(value):
    """The engine's stored form of an amount: "1234.50", "-12.00"."""
    return "%.2f" % (q2(value) + 0)  # + 0: no "-0.00"


@dataclass
class MoneyStyle:
    thousands: str = ","
    decimal: str = "."
    symbol: str = "£"        # what names the currency on an amount: "£", "EUR", "TL", "US$"
    position: str = "prefix"  # where the symbol stands on an amount that names it
    space: bool = False      # between a leading symbol and the number
    display: str = "all"     # which amounts name it: all, total_only, header, note, none
    negative: str = "-"      # "-", "()", "trailing", "minus"

    def number(self, value):
        """The grouped number without sign or currency."""
        text = "%.2f" % abs(q2(value))
        whole, frac = text.split(".")
        if self.thousands:
            groups = []
            while len(whole) > 3:
                groups.insert(0, whole[-3:])
                whole = whole[:-3]
            groups.insert(0, whole)
            whole = self.thousands.join(groups)
        return whole + self.decimal + frac

    def amount(self, value, named=None):
        """An amount as printed; named overrides the display mode for one
        place (True: name the currency there, False: leave it bare)."""
        body = self.number(value)
        negative = q2(value) < 0
        if negative and self.negative == "trailing":
            body += "-"  # "1.234,56-" as ledgers print it, before any currency
        if (self.display == "all") if named is None else named:
            if self.position == "prefix":
                body = self.symbol + (" " if self.space else "") + body
            else:
                body = body + " " + self.symbol
        if negative:
            if self.negative == "()":
                body = "(" + body + ")"
            elif self.negative == "minus":
                body = "\u2212" + body
            elif self.negative == "-":
                body = "-" + body
        return body


def rate_text(rate, lang, decimal, style):
    """A tax rate as its language prints it: "20%", "19 %", "%20", "8.1 %"."""
    r = Decimal(rate)
    text = str(int(r)) if r == r.to_integral() else format(r, "f").rstrip("0")
    text = text.replace(".", decimal)
    if lang == "tr":
        return "%" + text if style == 0 else "% " + text
    return text + ("%" if style == 0 else " %")


def iso(d):
    return d.isoformat()


def format_date(d, key, lang, jaenner=False):
    months = list(MONTHS[lang])
    if jaenner:
        months[0] = "Jänner"
    short = MONTHS_SHORT[lang]
    y4, y2 = "%04d" % d.year, "%02d" % (d.year % 100)
    dd, mm = "%02d" % d.day, "%02d" % d.month
    table = {
        "dd/mm/yyyy": f"{dd}/{mm}/{y4}", "mm/dd/yyyy": f"{mm}/{dd}/{y4}", "dd.mm.yyyy": f"{dd}.{mm}.{y4}",
        "d.m.yyyy": f"{d.day}.{d.month}.{y4}", "dd.mm.yy": f"{dd}.{mm}.{y2}", "d.m.yy": f"{d.day}.{d.month}.{y2}",
        "yyyy-mm-dd": f"{y4}-{mm}-{dd}", "dd-mm-yyyy": f"{dd}-{mm}-{y4}", "mm-dd-yyyy": f"{mm}-{dd}-{y4}",
        "dd/mm/yy": f"{dd}/{mm}/{y2}", "m/d/yy": f"{d.month}/{d.day}/{y2}", "d/m/yy": f"{d.day}/{d.month}/{y2}",
        "d month yyyy": f"{d.day} {months[d.month - 1]} {y4}",
        "month d, yyyy": f"{months[d.month - 1]} {d.day}, {y4}",
        "mon d, yyyy": f"{short[d.month - 1]} {d.day}, {y4}",
        "dd mon yyyy": f"{dd} {short[d.month - 1]} {y4}",
        "d. month yyyy": f"{d.day}. {months[d.month - 1]} {y4}",
        "dd. mon yyyy": f"{dd}. {short[d.month - 1]} {y4}",
    }
    return table[key]


def turkish_words(value):
    """An amount in words as Turkish invoices print it after "Yalnız"."""
    ones = ["", "Bir", "İki", "Üç", "Dört", "Beş", "Altı", "Yedi", "Sekiz", "Dokuz"]
    tens = ["", "On", "Yirmi", "Otuz", "Kırk", "Elli", "Altmış", "Yetmiş", "Seksen", "Doksan"]

    def below_thousand(n):
        h, rest = divmod(n, 100)
        return ("" if h == 0 else ("Yüz" if h == 1 else ones[h] + "Yüz")) + tens[rest // 10] + ones[rest % 10]

    def whole(n):
        if n == 0:
            return "Sıfır"
        out = ""
        for size, word in ((10 ** 9, "Milyar"), (10 ** 6, "Milyon"), (1000, "Bin")):
            part, n = divmod(n, size)
            if part:
                out += ("" if part == 1 and word == "Bin" else below_thousand(part)) + word
        return out + below_thousand(n)

    value = abs(q2(value))
    lira, kurus = int(value), int((value - int(value)) * 100)
    return whole(lira), whole(kurus)
