"""Made-up account and tax numbers that pass their countries' checks.

Each maker takes a random.Random and returns (printed text, compact forms
a reader may rightly give): a checker that knows the scheme must accept
every number here, so a reader that rejects one has a real fault.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures", "e2e"))
from generate import grouped, iban, vkn  # noqa: E402  (the fixtures' check-digit helpers)

__all__ = ["grouped", "iban", "vkn", "make_iban", "make_tax_id", "compact", "valid_iban", "valid_vkn",
           "TAX_ID_CHECKS", "bic", "aba_routing"]


def compact(text):
    return "".join(ch for ch in text.upper() if ch.isalnum())


def digits(rng, n, first_nonzero=False):
    out = [str(rng.randrange(1 if first_nonzero else 0, 10))]
    out += [str(rng.randrange(10)) for _ in range(n - 1)]
    return "".join(out)


def letters(rng, n):
    return "".join(rng.choice("ABCDEFGHIJKLMNOPRSTUVWXYZ") for _ in range(n))


# --- IBANs -----------------------------------------------------------------------

def _be_bban(rng):
    head = digits(rng, 10)
    return head + "%02d" % (int(head) % 97 or 97)


BBAN = {
    "GB": lambda r: letters(r, 4) + digits(r, 14),
    "IE": lambda r: letters(r, 4) + digits(r, 14),
    "DE": lambda r: digits(r, 8, True) + digits(r, 10),
    "AT": lambda r: digits(r, 5, True) + digits(r, 11),
    "CH": lambda r: "00" + digits(r, 3) + digits(r, 12),
    "TR": lambda r: "000" + digits(r, 2) + "0" + digits(r, 16),
    "NL": lambda r: letters(r, 4) + digits(r, 10),
    "FR": lambda r: digits(r, 10) + digits(r, 11) + digits(r, 2),
    "IT": lambda r: letters(r, 1) + digits(r, 10) + digits(r, 12),
    "PL": lambda r: digits(r, 24),
    "BE": _be_bban,
}


def make_iban(rng, country):
    return iban(country, BBAN[country](rng))


def valid_iban(text):
    t = compact(text)
    moved = t[4:] + t[:4]
    return len(t) >= 15 and int("".join(str(int(ch, 36)) for ch in moved)) % 97 == 1


def valid_vkn(text):
    return len(text) == 10 and text.isdigit() and vkn(text[:9]) == text


def bic(rng, country):
    return letters(rng, 4) + country + rng.choice(["2L", "22", "XX", "MM", "IS"]) + rng.choice(["", "", "XXX"])


def aba_routing(rng):
    d = [int(c) for c in "0" + digits(rng, 7)]
    return "".join(map(str, d)) + str(-(3 * (d[0] + d[3] + d[6]) + 7 * (d[1] + d[4] + d[7]) + d[2] + d[5]) % 10)


# --- tax numbers: scheme -> (maker, checker) -------------------------------------------

def _gb(rng):
    body = digits(rng, 7, True)
    return body + "%02d" % (-sum(int(c) * w for c, w in zip(body, range(8, 1, -1))) % 97)


def _gb_ok(n):
    return len(n) == 9 and (sum(int(c) * w for c, w in zip(n[:7], range(8, 1, -1))) + int(n[7:])) % 97 == 0


def _de(rng):
    body = digits(rng, 8, True)
    return body + str(_de_check(body))


def _de_check(body):
    product = 10
    for ch in body:
        s = (int(ch) + product) % 10 or 10
        product = (2 * s) % 11
    return (11 - product) % 10


def _at(rng):
    body = digits(rng, 7)
    return body + str(_at_check(body))


def _at_check(body):
    s = 0
    for i, ch in enumerate(body):
        v = int(ch) * (2 if i % 2 else 1)
        s += v // 10 + v % 10
    return (10 - (s + 4) % 10) % 10


def _ch(rng):
    while True:
        body = digits(rng, 8, True)
        check = _ch_check(body)
        if check is not None:
            return body + str(check)


def _ch_check(body):
    c = 11 - sum(int(ch) * w for ch, w in zip(body, [5, 4, 3, 2, 7, 6, 5, 4])) % 11
    return None if c == 10 else c % 11


def _abn(rng):
    tail = digits(rng, 9)
    for head in range(10, 100):
        number = str(head) + tail
        if _abn_ok(number):
            return number
    return _abn(rng)


def _abn_ok(n):
    w = [10, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19]
    d = [int(c) for c in n]
    d[0] -= 1
    return len(n) == 11 and sum(a * b for a, b in zip(d, w)) % 89 == 0


def _luhn_ok(n):
    total = 0
    for i, ch in enumerate(reversed(n)):
        v = int(ch) * (2 if i % 2 else 1)
        total += v - 9 if v > 9 else v
    return total % 10 == 0


def _luhn(rng, n):
    body = digits(rng, n - 1, True)
    for last in "0123456789":
        if _luhn_ok(body + last):
            return body + last


def _ie(rng):
    body = digits(rng, 7)
    return body + _ie_letter(body)


def _ie_letter(body):
    return "WABCDEFGHIJKLMNOPQRSTUV"[sum(int(c) * w for c, w in zip(body, range(8, 1, -1))) % 23]


def _nl(rng):
    while True:
        body = digits(rng, 8, True)
        check = sum(int(c) * w for c, w in zip(body, range(9, 1, -1))) % 11
        if check < 10:
            return body + str(check)


def _fr(rng):
    siren = digits(rng, 9, True)
    return "%02d" % ((12 + 3 * (int(siren) % 97)) % 97) + siren


def _pl(rng):
    while True:
        body = digits(rng, 9, True)
        check = sum(int(c) * w for c, w in zip(body, [6, 5, 7, 2, 3, 4, 5, 6, 7])) % 11
        if check < 10:
            return body + str(check)


def _be(rng):
    body = "0" + digits(rng, 7, True)
    return body + "%02d" % (97 - int(body) % 97)


def _tr(rng):
    return vkn(digits(rng, 9))


def make_tax_id(rng, kind):
    """(printed text, label kind, compact forms a reader may rightly give)."""
    if kind == "gb_vat":
        n = _gb(rng)
        printed = rng.choice(["GB%s", "GB %s", "%s"]) % rng.choice([n, "%s %s %s" % (n[:3], n[3:7], n[7:])])
        return printed, ["GB" + n, n]
    if kind == "de_vat":
        n = _de(rng)
        printed = rng.choice(["DE%s", "DE %s"]) % rng.choice([n, "%s %s %s" % (n[:3], n[3:6], n[6:])])
        return printed, ["DE" + n]
    if kind == "de_stnr":
        n = rng.choice(["%s/%s/%s" % (digits(rng, 2), digits(rng, 3), digits(rng, 5)),
                        "%s/%s/%s" % (digits(rng, 3), digits(rng, 3), digits(rng, 5))])
        return n, [compact(n)]
    if kind == "at_uid":
        n = _at(rng)
        printed = rng.choice(["ATU%s", "ATU %s", "ATU %s %s"])
        printed = printed % ((n[:4], n[4:]) if printed.count("%s") == 2 else n)
        return printed, ["ATU" + n]
    if kind == "ch_uid":
        n = _ch(rng)
        dotted = "CHE-%s.%s.%s" % (n[:3], n[3:6], n[6:])
        suffix = rng.choice([" MWST", " MWST", " TVA", ""])
        return dotted + suffix, ["CHE" + n, compact(dotted + suffix)]
    if kind == "tr_vkn":
        n = _tr(rng)
        return n, [n]
    if kind == "au_abn":
        n = _abn(rng)
        return "%s %s %s %s" % (n[:2], n[2:5], n[5:8], n[8:]), [n]
    if kind == "ca_bn":
        n = _luhn(rng, 9)
        printed = rng.choice(["%s RT0001", "%sRT0001", "%s"]) % n
        return printed, [compact(printed), n, n + "RT0001"]
    if kind == "us_ein":
        n = digits(rng, 9, True)
        return "%s-%s" % (n[:2], n[2:]), [n]
    if kind == "ie_vat":
        n = _ie(rng)
        printed = rng.choice(["IE%s", "IE %s"]) % n
        return printed, ["IE" + n]
    if kind == "nl_vat":
        n = _nl(rng) + "B01"
        return "NL" + n, ["NL" + n]
    if kind == "fr_vat":
        n = _fr(rng)
        return rng.choice(["FR%s", "FR %s"]) % n, ["FR" + n]
    if kind == "it_vat":
        n = _luhn(rng, 11)
        return "IT" + n, ["IT" + n]
    if kind == "pl_vat":
        n = _pl(rng)
        return "PL" + n, ["PL" + n]
    if kind == "be_vat":
        n = _be(rng)
        return "BE" + n, ["BE" + n]
    raise ValueError(kind)


# How each scheme is checked, for the self-check: compact text -> bool.
TAX_ID_CHECKS = {
    "gb_vat": lambda t: _gb_ok(t[2:] if t.startswith("GB") else t),
    "de_vat": lambda t: t.startswith("DE") and len(t) == 11 and _de_check(t[2:10]) == int(t[10]),
    "de_stnr": lambda t: t.isdigit() and len(t) in (10, 11),
    "at_uid": lambda t: t.startswith("ATU") and len(t) == 11 and _at_check(t[3:10]) == int(t[10]),
    "ch_uid": lambda t: t.startswith("CHE") and _ch_check(t[3:11]) == int(t[11]),
    "tr_vkn": valid_vkn,
    "au_abn": _abn_ok,
    "ca_bn": lambda t: _luhn_ok(t[:9]),
    "us_ein": lambda t: t.isdigit() and len(t) == 9,
    "ie_vat": lambda t: t.startswith("IE") and _ie_letter(t[2:9]) == t[9],
    "nl_vat": lambda t: t.startswith("NL") and sum(int(c) * w for c, w in zip(t[2:10], range(9, 1, -1))) % 11 == int(t[10]),
    "fr_vat": lambda t: t.startswith("FR") and int(t[2:4]) == (12 + 3 * (int(t[4:]) % 97)) % 97,
    "it_vat": lambda t: t.startswith("IT") and _luhn_ok(t[2:]),
    "pl_vat": lambda t: t.startswith("PL") and sum(int(c) * w for c, w in zip(t[2:11], [6, 5, 7, 2, 3, 4, 5, 6, 7])) % 11 == int(t[11]),
    "be_vat": lambda t: t.startswith("BE") and 97 - int(t[2:10]) % 97 == int(t[10:]),
}
