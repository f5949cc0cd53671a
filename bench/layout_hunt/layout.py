"""Where a document puts what it says: blocks of rows, bands of blocks
side by side, pages of bands.

Each element of a supplier's document (letterhead, customer's address,
header fields, items, summary, notes, bank details, footer, payment slip)
is a small function that returns a Block. compose() picks an arrangement
for the elements, places them in bands and breaks the bands into pages.
The same bands render as a PDF page, a plain-text body or an HTML body
(render.py). Every choice comes from the document's random generator.
"""

from dataclasses import dataclass, field
from decimal import Decimal

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont

from fmt import q2, turkish_words
from ids import aba_routing, grouped
from model import chance, fill, weighted
from words import DAYS_WORDS

LEAD = 3.5
PAGES = "\x00pages\x00"   # the page count, known only once the pages are broken
PAGE = "\x00page\x00"


_FACES = {False: "DejaVuSans", True: "DejaVuSans-Bold"}


def measure(text, size, bold=False):
    """The printed width in points, in the widest of the fonts a document
    may use, so that what fits here fits in every font."""
    face = _FACES[bold]
    if face not in pdfmetrics.getRegisteredFontNames():
        pdfmetrics.registerFont(TTFont(face, "/usr/share/fonts/truetype/dejavu/%s.ttf" % face))
    return pdfmetrics.stringWidth(text.replace(PAGES, "9").replace(PAGE, "9"), face, size)


@dataclass
class Row:
    cells: list            # (x, text, align): x from the block's left; align "r" puts the right edge at x
    size: float = 9
    bold: bool = False


@dataclass
class Block:
    rows: list = field(default_factory=list)

    def add(self, *cells, size=9, bold=False):
        out = []
        for c in cells:
            if isinstance(c, str):
                c = (0, c)
            if c[1]:
                out.append((c[0], c[1], c[2] if len(c) > 2 else "l"))
        if out:
            self.rows.append(Row(out, size, bold))
        return self

    def gap(self, points=5):
        self.rows.append(Row([], points - LEAD))
        return self

    @property
    def height(self):
        return sum(r.size + LEAD for r in self.rows)

    def texts(self):
        return [text for r in self.rows for _, text, _ in r.cells]

    def extent(self):
        """(leftmost, rightmost) point the block prints on, from its x."""
        lo = hi = 0
        for row in self.rows:
            for cx, text, align in row.cells:
                w = measure(text, row.size, row.bold)
                start = cx - w if align == "r" else cx - w / 2 if align == "c" else cx
                lo, hi = min(lo, start), max(hi, start + w)
        return lo, hi


@dataclass
class Band:
    placed: list            # (x, Block)
    gap: float = 8
    kind: str = ""          # "item" rows may be split from each other by a page break
    amount: Decimal = None  # an item's amount, for a carried-forward line

    @property
    def height(self):
        return max((b.height for _, b in self.placed), default=0)

    def collides(self, gutter=10):
        spans = sorted((x + lo, x + hi) for x, b in self.placed for lo, hi in [b.extent()])
        return any(a[1] + gutter > b[0] for a, b in zip(spans, spans[1:]))


def fit_to_page(bands, geo, page_width):
    """Keeps every line on the page: a block that would run over the edge
    moves under its neighbours to the left margin, and a line still too
    long prints smaller."""
    out = []
    for band in bands:
        spill = [(x, b) for x, b in band.placed if x + b.extent()[1] > page_width - 8]
        if spill and len(band.placed) > 1:
            for x, b in band.placed:
                left_anchored = b.extent()[0] >= 0
                out.append(Band([(geo.left if left_anchored and (x, b) in spill else x, b)], gap=6, kind=band.kind))
            out[-1].gap = band.gap
        else:
            out.append(band)
    for band in out:
        for i, (x, b) in enumerate(band.placed):
            sizes = [row.size for row in b.rows]
            shrink(b, x, page_width)
            # A block standing alone off the left margin (as unclash left it)
            # that no size fits starts at the margin instead.
            if b.extent()[0] >= 0 and x + b.extent()[1] > page_width - 2 and x != geo.left:
                for row, size in zip(b.rows, sizes):
                    row.size = size
                band.placed[i] = (geo.left, b)
                shrink(b, geo.left, page_width)
    return out


def shrink(block, x, page_width):
    for row in block.rows:
        while row.size > 5.5 and (any(x + end > page_width - 8 for end in row_ends(row)) or
                                  any(x + start < 8 for start in row_starts(row))):
            row.size -= 0.5


def row_ends(row):
    for cx, text, align in row.cells:
        w = measure(text, row.size, row.bold)
        yield cx + (0 if align == "r" else w / 2 if align == "c" else w)


def row_starts(row):
    for cx, text, align in row.cells:
        w = measure(text, row.size, row.bold)
        yield cx - (w if align == "r" else w / 2 if align == "c" else 0)


def check_bounds(layout):
    """Raises when a line would print beyond the page: a reader would see it
    cut, and the truth would no longer be what the page shows."""
    width = layout.size[0]
    bands = [b for page in layout.pages for b in page] + ([layout.footer] if layout.footer else [])
    for band in bands:
        for x, block in band.placed:
            lo, hi = block.extent()
            if x + lo < 2 or x + hi > width - 2:
                raise AssertionError("a line runs off the page: %r" % block.texts()[:2])


def unclash(bands):
    """Blocks meant to stand side by side that would print over each other
    stand one under the other instead, as a supplier's template grows."""
    out = []
    for band in bands:
        if len(band.placed) > 1 and band.collides():
            out.extend(Band([part], gap=6, kind=band.kind) for part in band.placed)
            out[-1].gap = band.gap
        else:
            out.append(band)
    return out


@dataclass
class Layout:
    size: tuple
    margin: float
    pages: list = field(default_factory=list)      # lists of bands
    footer: Band = None
    font: str = "DejaVu"
    medium: str = "pdf"
    rules: bool = False     # lines under the table head and over the footer

    def texts(self):
        out = []
        for page in self.pages:
            for band in page:
                for _, block in band.placed:
                    out.extend(block.texts())
        if self.footer:
            for _, block in self.footer.placed:
                out.extend(block.texts())
        return [t.replace(PAGES, str(len(self.pages))).replace(PAGE, "1") for t in out]


@dataclass
class Geo:
    left: float
    right: float
    base: float            # body font size

    @property
    def width(self):
        return self.right - self.left


# --- small helpers ----------------------------------------------------------------

def sep(doc):
    return doc.style["colon"]


def with_sep(doc, label):
    return label + sep(doc) if label and not label.endswith(":") else label


def labelled(doc, label, value):
    return with_sep(doc, label) + " " + value if label else value


def iban_text(doc, compact_iban):
    return grouped(compact_iban) if doc.pay.get("grouped", True) else compact_iban


def qty_text(doc, item):
    q = item.qty
    text = str(int(q)) if q == q.to_integral() else format(q.normalize(), "f").replace(".", doc.money.decimal)
    return text


TAX_ID_LABELS = {
    "gb_vat": {"en": ["VAT Reg No:", "VAT Registration No.", "VAT No.", "VAT number:", "VAT Reg. No."]},
    "ie_vat": {"en": ["VAT No.", "VAT Reg. No.", "VAT number:"]},
    "de_vat": {"de": ["USt-IdNr.:", "USt-ID:", "Umsatzsteuer-ID:", "USt.-Id.Nr.", "USt-IdNr"],
               "en": ["VAT ID:", "VAT No.", "VAT Reg. No."]},
    "de_stnr": {"de": ["Steuernummer:", "St.-Nr.:", "Steuer-Nr.:", "StNr."], "en": ["Tax No.:", "Tax number:"]},
    "at_uid": {"de": ["UID-Nr.:", "UID:", "USt-IdNr.:", "UID-Nummer"], "en": ["VAT ID:", "VAT No."]},
    "ch_uid": {"de": ["MWST-Nr.:", "UID:", "MWST:", "UID/MWST:"], "en": ["VAT No.", "VAT number:", "UID:"]},
    "tr_vkn": {"tr": ["VKN:", "Vergi No:", "Vergi Kimlik No:", "VKN/TCKN:"], "en": ["Tax ID:", "Tax No:"]},
    "au_abn": {"en": ["ABN", "ABN:", "A.B.N."]},
    "ca_bn": {"en": ["GST/HST No.", "GST Reg. #", "BN:", "GST #", "GST/HST Registration:"]},
    "us_ein": {"en": ["EIN:", "Tax ID:", "Federal Tax ID:"]},
}
EU_TAX_LABELS = {"en": ["VAT No.", "VAT ID:", "VAT number:", "VAT Reg. No."]}


BUYER_PREFIX = {"en": "Customer ", "de": "Kunden-", "tr": "Alıcı "}


def tax_id_pairs(doc, party, buyer=False):
    """(label, number) of each of a party's tax numbers as printed."""
    rng, out = doc.rng, []
    for kind, printed, _ in party.tax_ids:
        words = TAX_ID_LABELS.get(kind, EU_TAX_LABELS)
        label = rng.choice(words.get(doc.lang) or words.get("en") or next(iter(words.values())))
        if buyer:
            # a VAT number under the buyer's words; other schemes keep their own name
            vat = kind.endswith("_vat") or kind in ("at_uid", "ch_uid")
            label = rng.choice(doc.L["buyer_vat"]) if vat and chance(rng, 0.7) else \
                (BUYER_PREFIX[doc.lang] + label if chance(rng, 0.5) else label)
        if kind == "tr_vkn" and doc.lang == "tr":
            office = party.tax_office
            label = rng.choice(["Vergi Dairesi: %s   %s" % (office, label), "%s V.D." % office,
                                "%s V.D. - %s" % (office, label), "V.D.: %s  %s" % (office, label)])
        out.append((label, printed))
    return out


def tax_id_lines(doc, party, buyer=False):
    return ["%s %s" % pair for pair in tax_id_pairs(doc, party, buyer)]


def contact_lines(doc, party, joined):
    rng, L = doc.rng, doc.L
    placed = []
    if chance(rng, 0.8):
        placed.append(fill(rng.choice(L["phone"]), v=party.phone))
    if chance(rng, 0.7):
        placed.append(fill(rng.choice(L["email"]), v=party.email))
    if chance(rng, 0.5):
        placed.append(fill(rng.choice(L["web"]), v=party.web))
    if joined and placed:
        return [rng.choice(["  ", " · ", " | ", "   "]).join(placed)]
    return placed


# --- elements ---------------------------------------------------------------------

def letterhead(doc):
    """The party whose letterhead, footer and bank the paper carries: the
    vendor, or a customer or platform that issues it in the vendor's stead."""
    return getattr(doc, "issuer", None) or doc.vendor


def letterhead_ids_shown(doc):
    return doc.pay.get("issuer_ids_shown") if getattr(doc, "issuer", None) else doc.pay.get("tax_ids_shown")


def vendor_block(doc, align_right=False, with_ids=False):
    rng, v = doc.rng, letterhead(doc)
    b = Block()
    x, al = (0, "l") if not align_right else (0, "r")
    if v.logo:
        b.add((x, v.logo, al), size=rng.choice([16, 18, 22]), bold=True)
    name = v.name
    brand = getattr(v, "group_brand", None)
    if brand:
        # A buying group's brand and the branch's town stand where the name would.
        if not v.logo:
            b.add((x, brand, al), size=rng.choice([16, 18, 22]), bold=True)
        name = v.group_line
    # An issuer for another is not labelled as the seller.
    if chance(rng, 0.08) and not getattr(doc, "issuer", None):
        name = rng.choice(doc.L["seller"]) + " " + name
        doc.feature("seller label")
    trading = getattr(v, "trading", None)
    if trading:
        # A brand above the company that trades under it.
        b.add((x, trading, al), size=rng.choice([14, 16, 18]), bold=True)
        name = rng.choice(TRADING_AS[doc.lang]).format(t=trading, n=v.name) if chance(rng, 0.7) else name
        doc.feature("trading name above the company")
    b.add((x, name, al), size=rng.choice([10, 11, 12, 14, 16]) if not trading else doc.geo.base,
          bold=chance(rng, 0.85) and not trading)
    address = [v.street, v.town] + ([v.country] if chance(rng, 0.3) else [])
    if chance(rng, 0.25):
        address = [", ".join(address)]
    for line in address:
        b.add((x, line, al), size=doc.geo.base - 0.5)
    for line in contact_lines(doc, v, chance(rng, 0.5)):
        b.add((x, line, al), size=doc.geo.base - 1)
    if with_ids:
        for line in tax_id_lines(doc, v):
            b.add((x, line, al), size=doc.geo.base - 1)
    return b


def party_block(doc, label):
    """The vendor's block on a paper another party issues: the addressee of
    a self-billed paper, the seller on a marketplace's invoice."""
    rng, v = doc.rng, doc.vendor
    b = Block()
    if label:
        b.add(label, size=doc.geo.base - 1, bold=chance(rng, 0.5))
    b.add(v.name, size=doc.geo.base + 0.5, bold=chance(rng, 0.3))
    address = [v.street, v.town]
    if chance(rng, 0.3):
        address = [", ".join(address)]
    for line in address:
        b.add(line, size=doc.geo.base)
    if doc.pay.get("tax_ids_shown"):
        for _, printed, _ in v.tax_ids:
            b.add("%s %s" % (doc.supplier_id_label, printed), size=doc.geo.base - 1)
    return b


TRADING_AS = {"en": ["{n} t/a {t}", "{t} is a trading name of {n}", "{n} trading as {t}"],
              "de": ["{t} ist eine Marke der {n}", "{t} - ein Geschäftsbereich der {n}", "{n}"],
              "tr": ["{t} / {n}", "{n}"]}


def return_line(doc):
    v = letterhead(doc)
    glue = doc.rng.choice([" · ", " - ", ", ", " | "])
    return Block().add(glue.join([getattr(v, "group_line", None) or v.name, v.street, v.town]), size=6.5)


def customer_block(doc, with_ids=True):
    rng, c, L = doc.rng, doc.buyer, doc.L
    if doc.role == "self_billing":
        return party_block(doc, doc.party_label)
    b = Block()
    label = rng.choice(L["bill_to"]) if doc.priced or chance(rng, 0.3) else ""
    if label:
        b.add(label, size=doc.geo.base - 1, bold=chance(rng, 0.5))
    b.add(c.name, size=doc.geo.base + 0.5, bold=chance(rng, 0.3))
    if chance(rng, 0.3) and c.name != c.person:
        b.add(rng.choice(L["attn"]) + " " + c.person, size=doc.geo.base)
    b.add(c.street, size=doc.geo.base)
    b.add(c.town, size=doc.geo.base)
    if chance(rng, 0.2) or c.country != doc.vendor.country:
        b.add(c.country, size=doc.geo.base)
    if with_ids and doc.pay.get("buyer_tax_id_shown"):
        for line in tax_id_lines(doc, c, buyer=True):
            b.add(line, size=doc.geo.base - 1)
    return b


def ship_block(doc):
    rng, c = doc.rng, doc.buyer
    b = Block().add(rng.choice(doc.L["ship_to"]), size=doc.geo.base - 1)
    b.add(c.name, size=doc.geo.base)
    b.add(rng.choice(["Warehouse 2", "Yard 3", "Lager Nord", "Depo 1", "Gate B"]) + ", " + c.town, size=doc.geo.base)
    return b


def title_text(doc):
    rng = doc.rng
    titles = getattr(doc, "title_words", None) or doc.L["title"][doc.kind]
    title = doc.style["title"] = rng.choice(titles if doc.number else [t for t in titles if "{number}" not in t])
    if "{number}" in title:
        doc.style["number_in_title"] = True
        if "{date}" in title:
            doc.style["date_in_title"] = True
        doc.feature("number in title")
    return fill(title, number=doc.number, date=doc.date(doc.issue))


def title_block(doc, align_right=False):
    al = "r" if align_right else "l"
    return Block().add((0, title_text(doc), al), size=doc.rng.choice([13, 14, 16, 18, 20]), bold=True)


def header_pairs(doc):
    """(label, value) pairs of the header: the document's own number and
    dates among the references that look like them."""
    rng, L, kind = doc.rng, doc.L, doc.kind
    own = []
    if doc.number and (not doc.style.get("number_in_title") or chance(rng, 0.3)):
        own.append((rng.choice(L["number"][kind]), doc.number))
    if not doc.style.get("date_in_title") or chance(rng, 0.3):
        own.append((rng.choice(L["date"][kind]), doc.date(doc.issue)))
    if doc.due and doc.pay.get("terms") == "field":
        own.append((rng.choice(L["due"]), doc.date(doc.due)))
    refs = list(doc.refs)
    if doc.orig:
        refs.insert(0, (rng.choice(L["orig_invoice"]), doc.orig[0]))
        refs.insert(1, (rng.choice(L["orig_date"]), doc.date(doc.orig[1])))
        from stapled import orig_total_pair
        pair = orig_total_pair(doc)
        if pair:
            refs.insert(2, pair)
        doc.feature("credited invoice beside own number")
    if doc.style.get("page_ref"):
        label, value = fill(rng.choice(L["page"]), n=PAGE, m=PAGES).split(" ", 1)
        refs.append((label, value))
    if chance(rng, 0.6):
        pairs = own + refs
    else:
        pairs = own + refs
        rng.shuffle(pairs)
        doc.feature("header order shuffled")
    pairs[:0] = getattr(doc, "efatura_lead", [])
    if letterhead_ids_shown(doc) and doc.style["tax_id_place"] == "header":
        pairs.extend(tax_id_pairs(doc, letterhead(doc)))
    return pairs


def header_block(doc, pairs, style, width):
    rng, base = doc.rng, doc.geo.base
    b = Block()
    if not pairs:
        return b  # the title says it all
    doc.feature("header " + style)
    if style == "lines":
        for label, value in pairs:
            b.add(labelled(doc, label, value), size=base)
    elif style == "kv":
        widest = max((measure(with_sep(doc, label), base) for label, _ in pairs), default=0)
        offset = widest + rng.choice([8, 14, 24])
        right = chance(rng, 0.4)
        for label, value in pairs:
            b.add((0, with_sep(doc, label)), (width if right else offset, value, "r" if right else "l"), size=base)
    elif style == "grid":
        widest = max((max(measure(label, base - 1.5, True), measure(value, base)) for label, value in pairs), default=1)
        per_row = max(1, min(rng.choice([3, 4, 5]), int(width // (widest + 8))))
        step = width / per_row
        for i in range(0, len(pairs), per_row):
            chunk = pairs[i:i + per_row]
            b.add(*[(k * step, label) for k, (label, _) in enumerate(chunk)], size=base - 1.5,
                  bold=chance(rng, 0.4))
            b.add(*[(k * step, value) for k, (_, value) in enumerate(chunk)], size=base)
            b.gap(3)
    elif style == "inline":
        glue = rng.choice(["   ", "  |  ", " · "])
        line = []
        for label, value in pairs:
            line.append(labelled(doc, label, value))
            if len(line) == 3:
                b.add(glue.join(line), size=base)
                line = []
        if line:
            b.add(glue.join(line), size=base)
    else:  # two columns of label and value
        half = (len(pairs) + 1) // 2
        col = width / 2
        need = max(measure(label, base) + measure(value, base) + 12 for label, value in pairs)
        if need > col - 10:
            return header_block(doc, pairs, "kv", width)
        for i in range(half):
            cells = [(0, pairs[i][0]), (col - 10, pairs[i][1], "r")]
            if half + i < len(pairs):
                cells += [(col + 10, pairs[half + i][0]), (width, pairs[half + i][1], "r")]
            b.add(*cells, size=base)
    return b


ITEM_COLUMNS = ["pos", "sku", "desc", "qty", "rate", "unit_price", "line_tax", "amount"]
NUMBER_COLUMNS = ("qty", "rate", "unit_price", "line_tax", "amount")


def wrap(text, width, size):
    """Words broken into lines no wider than width."""
    lines, line = [], ""
    for word in text.split(" "):
        trial = (line + " " + word).strip()
        if line and measure(trial, size) > width:
            lines.append(line)
            line = word
        else:
            line = trial
    return lines + [line]


def items_bands(doc, geo, prices=True):
    """The line-item table: a header band, then one band per item so that a
    page may break between items. Number columns are as wide as their
    widest entry; a description too long for its room wraps. Without
    prices (a delivery note) it lists what and how many."""
    rng, L, base = doc.rng, doc.L, doc.geo.base
    size = base - 0.5
    words = L["items"]
    cols = {"pos": chance(rng, 0.4), "sku": chance(rng, 0.2), "desc": True, "qty": chance(rng, 0.85),
            "unit_price": chance(rng, 0.75), "amount": True,
            "rate": chance(rng, 0.3 if "multi_rate" not in doc.flags else 0.6) and doc.loc.country not in ("US", "CA")}
    # Software that taxes each line may print each line's tax too.
    cols["line_tax"] = "per_line_tax" in doc.flags and doc.loc.country not in ("US", "CA") and chance(rng, 0.35)
    if not prices:
        cols.update(qty=True, sku=cols["sku"] or chance(rng, 0.4), unit_price=False, amount=False, rate=False,
                    line_tax=False)
    unit_in_qty = chance(rng, 0.6)
    note_rate = "multi_rate" in doc.flags and not cols["rate"]
    amount_head = rng.choice(words["amount"])
    price_head = rng.choice(words["unit_price"])
    if doc.money.display == "header" and prices:
        code = doc.cur if chance(rng, 0.7) else doc.money.symbol
        pattern = rng.choice(["{h} ({c})", "{h} {c}", "{h} in {c}"])
        amount_head = fill(pattern, h=amount_head, c=code)
        if chance(rng, 0.5):
            price_head = fill(pattern, h=price_head, c=code)
        doc.feature("currency only in column header")
    heads = {"pos": rng.choice(words["pos"]), "sku": rng.choice(words["sku"]), "desc": rng.choice(words["desc"]),
             "qty": rng.choice(words["qty"]), "rate": rng.choice(words["rate"]), "unit_price": price_head,
             "line_tax": fill(rng.choice(words["line_tax"]), cur=doc.cur), "amount": amount_head}
    rows = []
    for n, item in enumerate(doc.items, 1):
        q = qty_text(doc, item)
        rows.append({"pos": str(n), "sku": item.sku, "qty": (q + " " + item.unit).strip() if unit_in_qty else q,
                     "desc": item.desc + (" (%s)" % doc.rate(item.rate) if note_rate else ""),
                     "rate": doc.rate(item.rate), "unit_price": doc.amt(item.price, "item"),
                     "line_tax": doc.amt(q2(item.amount * item.rate / 100), "item"),
                     "amount": doc.amt(item.amount, "item")})
    head_bold = chance(rng, 0.6)

    def widest(col):
        return max([measure(heads[col], base - 1, head_bold)] + [measure(r[col], size) for r in rows])

    # Number columns from the right edge leftwards, then pos, sku, description.
    x, edge = {}, geo.width
    for col in ("amount", "line_tax", "unit_price", "rate", "qty"):
        if cols[col]:
            x[col] = edge
            edge -= widest(col) + rng.choice([14, 20, 30])
    left = 0
    for col in ("pos", "sku"):
        if cols[col]:
            x[col] = left
            left += widest(col) + 12
    x["desc"] = left
    room = max(edge - left - 8, 120)
    head = Block().add(*[(x[c], heads[c], "r" if c in NUMBER_COLUMNS else "l")
                         for c in ITEM_COLUMNS if cols[c]], size=base - 1, bold=head_bold)
    bands = [Band([(geo.left, head)], gap=2, kind="items_header")]
    for item, row in zip(doc.items, rows):
        block = Block()
        desc_lines = wrap(row["desc"], room, size)
        cells = [(x[c], row[c], "r" if c in NUMBER_COLUMNS else "l")
                 for c in ITEM_COLUMNS if cols[c] and c != "desc"]
        block.add((x["desc"], desc_lines[0]), *cells, size=size)
        for more in desc_lines[1:]:
            block.add((x["desc"], more), size=size)
        if len(desc_lines) > 1:
            doc.feature("item description wraps")
        bands.append(Band([(geo.left, block)], gap=1, kind="item", amount=item.amount))
    doc.feature("items %d (%s)" % (len(doc.items), ",".join(k for k in ITEM_COLUMNS if cols[k])))
    return bands


def tax_label(doc, tax, with_base):
    """One wording for every tax line of a document; with several rates, one
    that names the rate."""
    rng, L, s = doc.rng, doc.L, doc.style
    if "tax_words" not in s:
        several = len(doc.t.taxes) > 1
        s["tax_words"] = rng.choice([w for w in L["tax_on" if with_base else "tax"] if "{rate}" in w or not several])
        s["tax_name_words"] = rng.choice(["{n} {r}", "{n} ({r})"] + ([] if several else ["{n}"]))
    rate = doc.rate(tax.rate)
    if tax.name:  # Canada names each tax
        return s["tax_name_words"].format(n=tax.name, r=rate)
    return fill(s["tax_words"], rate=rate, base=doc.amt(tax.base, "base"))


def summary_label(doc, role, value, roles):
    """The words a summary row goes by."""
    rng, L, t = doc.rng, doc.L, doc.t
    total_words = {"credit_note": L["credit_total"], "order_confirmation": L["order_total"],
                   "receipt": L["receipt_total"]}.get(doc.kind, L["total"])
    if role == "goods":
        return rng.choice(L["goods"])
    if role == "net":
        words = L["subtotal"] if "goods" not in roles else [w for w in L["subtotal"] if w not in L["goods"]]
        return rng.choice(words)
    if role == "discount":
        words = fill(rng.choice(L["discount"]), pct=doc.rate(t.discount_pct))
        return getattr(doc, "discount_words", None) or words
    if role == "shipping":
        return getattr(doc, "shipping_words", None) or rng.choice(L["shipping"])
    if role == "tax":
        return tax_label(doc, value, doc.style["tax_with_base"])
    if role == "tax_sum":
        return rng.choice(L["tax_sum"])
    if role == "gross":
        return fill(rng.choice(total_words), cur=doc.cur)
    if role == "rounding":
        return rng.choice(L["rounding"])
    if role == "total":
        unpaid = not {"paid", "withheld", "rounding", "advance_due", "retention_due"} & set(roles) and \
            not any(r.startswith("settle_") for r in roles) and doc.kind in ("invoice", "proforma")
        return fill(rng.choice(total_words + (L["total_unpaid"] if unpaid else [])), cur=doc.cur)
    if role == "paid":
        return fill(rng.choice(L["paid"]), date=doc.date(doc.pay["paid_on"]))
    if role in ("balance", "to_pay"):
        return rng.choice(L["balance"] if role == "balance" else L["total_unpaid"])
    if role == "withheld":
        return rng.choice(["Tevkifat ({f})", "KDV Tevkifatı ({f})", "Tevkif Edilen KDV ({f})"]).format(
            f=t.withheld_frac)
    if role == "incl_tax":
        return fill(rng.choice(L["incl_tax"]), rate=doc.rate(value.rate))
    if role.startswith("retention"):
        from ledger import summary_label as retention_label
        return retention_label(doc, role)
    if role.startswith("advance"):
        from overleaf import advance_label
        return advance_label(doc, role)
    if role.startswith("settle_"):
        from trade import summary_label as settle_label
        return settle_label(doc, role)
    raise ValueError(role)


def summary_value(doc, role, value):
    if role in ("tax", "incl_tax"):
        value = value.tax
    place = "total" if role in ("total", "balance", "to_pay", "advance_due", "retention_due", "settle_due") else "summary"
    return doc.amt(value, place)


def summary_block(doc, geo, style):
    rng, base = doc.rng, doc.geo.base
    roles = [r for r, _ in doc.summary]
    rows = [(role, summary_label(doc, role, value, roles), summary_value(doc, role, value), value)
            for role, value in doc.summary]
    b = Block()
    w = geo.width
    label_w = max(measure(label, base + 1, True) for _, label, _, _ in rows)
    amount_w = max(measure(text, base + 1, True) for _, _, text, _ in rows)
    label_x = w - max(rng.choice([200, 230, 260]), label_w + amount_w + 24)
    step = max(110, max(label_w, amount_w) + 20)
    if style == "row" and (step * len(rows) > w or "advance_due" in roles or any(r.startswith("settle_") for r in roles)):
        style = "cols"  # the row of totals would not fit across the page
    doc.feature("summary " + style + " [" + " ".join(roles) + "]")
    if style == "row":
        cells_l, cells_v = [], []
        xs = [w - step * (len(rows) - 1 - k) for k in range(len(rows))]
        for (role, label, text, _), x in zip(rows, xs):
            cells_l.append((x, label, "r"))
            cells_v.append((x, text, "r"))
        legend = getattr(doc, "row_legend", False)
        if not legend:
            b.add(*cells_l, size=base - 1, bold=chance(rng, 0.5))
        lead = rng.choice(["", "", doc.L["total"][0], "Summe" if doc.lang == "de" else ""])
        b.add(*([(0, lead)] if lead else []), *cells_v, size=base)
        if legend:
            from parties import legend as legend_text
            b.add((w, legend_text(doc, roles), "r"), size=base - 1.5)
        return b
    for role, label, text, _ in rows:
        strong = role in ("total", "balance", "to_pay", "advance_due", "retention_due", "settle_due")
        size = base + (1 if strong else 0)
        if style == "colon":
            b.add((label_x, labelled(doc, label, text)), size=size, bold=strong)
        elif style == "wide":
            b.add((0, label), (w, text, "r"), size=size, bold=strong)
        elif style == "right_labels":
            b.add((w - amount_w - 16, label, "r"), (w, text, "r"), size=size, bold=strong)
        else:
            b.add((label_x, label), (w, text, "r"), size=size, bold=strong)
    return b


def breakdown_block(doc, geo):
    """The tax table by rate (rate, net, tax, gross) printed above the total."""
    L, base = doc.L, doc.geo.base
    w = geo.width
    heads = L["breakdown"]
    b = Block().add((0, heads[0]), (w - 200, heads[1], "r"), (w - 100, heads[2], "r"), (w, heads[3], "r"),
                    size=base - 1, bold=True)
    for tax in doc.t.taxes:
        b.add((0, tax.name or doc.rate(tax.rate)), (w - 200, doc.amt(tax.base), "r"), (w - 100, doc.amt(tax.tax), "r"),
              (w, doc.amt(tax.base + tax.tax), "r"), size=base - 0.5)
    doc.feature("tax breakdown table")
    return b


def notes_block(doc):
    rng, L, t, pay = doc.rng, doc.L, doc.t, doc.pay
    b, base = Block(), doc.geo.base - 1
    terms = pay.get("terms")
    days = doc.due_days
    if terms == "terms" or pay.get("also_terms"):
        b.add(fill(rng.choice(L["terms"]), days=days, words=DAYS_WORDS[doc.lang][days]), size=base)
    elif terms == "terms_due":
        b.add(fill(rng.choice(L["terms_due"]), due=doc.date(doc.due), days=days), size=base)
        doc.feature("due date only in terms sentence")
    elif terms == "skonto":
        pct = doc.rate(pay["skonto_pct"])
        discounted = t.to_pay - q2(t.to_pay * Decimal(pay["skonto_pct"]) / 100)
        b.add(fill(rng.choice(L["skonto"]), pct=pct, date=doc.date(pay["skonto_date"]),
                   amount=doc.amt(discounted, "text")), size=base)
        if doc.due:
            b.add(fill(rng.choice(L["terms_due"]), due=doc.date(doc.due), days=days), size=base)
        else:
            b.add(fill(rng.choice(L["terms"]), days=days, words=DAYS_WORDS[doc.lang][days]), size=base)
        doc.feature("early-payment discount")
    elif terms == "now":
        b.add(rng.choice(L["terms_now"]), size=base)
    elif terms == "prepay":
        b.add(rng.choice(L["prepay"]), size=base)
    if not doc.priced:
        pass  # a paper without prices of its own says nothing of their tax
    elif "reverse_charge" in doc.flags:
        b.add(rng.choice(L["reverse_charge"]), size=base)
        doc.feature("reverse charge")
    elif "no_tax" in doc.flags:
        words = rng.choice(L["no_vat"])
        b.add(getattr(doc, "no_vat_words", None) or words, size=base)
        doc.feature("no tax charged")
    if getattr(doc, "party_note", None):
        b.add(doc.party_note, size=base)
    if getattr(doc, "pay_sentence", None):
        b.add(fill(doc.pay_sentence, iban=iban_text(doc, pay["ibans"][0])), size=base)
    if getattr(doc, "ledger_class", None) == "factoring":
        from ledger import factoring_lines
        for line in factoring_lines(doc, doc.geo.width * 0.9, base):
            b.add(line, size=base)
    if getattr(doc, "ledger_class", None) == "account":
        from ledger import debit_line
        line = debit_line(doc)
        if line:
            b.add(line, size=base)
    if getattr(doc, "paid_sentence", None):
        b.add(fill(doc.paid_sentence, date=doc.date(doc.issue)), size=base)
    if pay.get("paid_in_full"):
        b.add(fill(rng.choice(L["paid_note"]), date=doc.date(pay["paid_on"])), size=base + 1, bold=True)
        doc.feature("paid in full, with the date")
    if doc.money.display == "note":
        b.add(fill(rng.choice(L["currency_note"]), cur=doc.cur), size=base)
    if chance(rng, 0.35) and doc.kind == "invoice":
        b.add(fill(rng.choice(L["pay_ref"]), number=doc.number), size=base)
        doc.feature("payment reference names the number")
    elif doc.kind == "invoice" and doc.loc.iban_country and doc.loc.country not in ("GB", "TR", "CH") and chance(rng, 0.08):
        # A creditor reference in place of the number, as banks read it.
        reference = creditor_reference(rng)
        b.add({"de": "Zahlungsreferenz: {r}", "en": "Payment reference: {r}", "tr": "Referans: {r}"}[doc.lang].format(
            r=reference), size=base)
        for field in ("document_number", "iban"):
            doc.extra_known.append((field, reference.replace(" ", ""), "creditor payment reference (RF)"))
        doc.feature("creditor reference (RF)")
    if doc.money.display != "none" and getattr(doc, "fx", None) and doc.priced:
        b.add(fx_note(doc), size=base)
    if doc.loc.country == "TR" and doc.priced and doc.kind != "receipt" and chance(rng, 0.6):
        lira, kurus = turkish_words(t.to_pay)
        unit = {"TRY": ("TL", "Kr"), "EUR": ("Avro", "Sent"), "USD": ("ABD Doları", "Sent")}[doc.cur]
        b.add(rng.choice(["Yalnız: {l} {u} {k} {c}", "YALNIZ #{l}{u},{k}{c}#", "Yalnız {l} {u} {k} {c}'tur."]).format(
            l=lira, u=unit[0], k=kurus, c=unit[1]), size=base)
        doc.feature("total in words")
    if chance(rng, 0.3):
        b.add(rng.choice(L["thanks"]), size=base)
    return b


def creditor_reference(rng):
    """An ISO 11649 creditor reference ("RF18 5390 0754 7034") with its check digits."""
    body = "%d" % rng.randrange(10 ** 7, 10 ** 12)
    check = 98 - int(body + "2715" + "00") % 97
    text = "RF%02d%s" % (check, body)
    return " ".join(text[i:i + 4] for i in range(0, len(text), 4))


def fx_note(doc):
    """An invoice in a foreign currency states the rate and the tax in the
    currency its tax return is made in."""
    t, rate, local = doc.t, doc.fx, doc.loc.currency
    tax = q2(t.tax * rate)
    number = lambda v: doc.money.number(v)  # noqa: E731
    shown_rate = ("%.4f" % rate).replace(".", doc.money.decimal)
    doc.extra_known += [(f, "%.2f" % tax, "tax in the local currency") for f in ("subtotal", "tax_amount", "total_amount")]
    doc.extra_known += [(f, "%.2f" % q2(t.total * rate), "total in the local currency")
                        for f in ("subtotal", "tax_amount", "total_amount")]
    doc.feature("foreign currency with its rate")
    return doc.rng.choice({
        "en": ["Exchange rate: 1 {c} = {r} {l}. VAT in {l}: {tax}", "Rate {r} {l}/{c}; VAT {l} {tax}; total {l} {total}"],
        "de": ["Umrechnungskurs: 1 {c} = {r} {l}; USt. in {l}: {tax}", "Kurs {r}; MwSt. {l} {tax}, Gesamt {l} {total}"],
        "tr": ["Döviz kuru: 1 {c} = {r} TL; KDV (TL): {tax} TL; Genel Toplam (TL): {total} TL"],
    }[doc.lang]).format(c=doc.cur, r=shown_rate, l=local, tax=number(tax), total=number(q2(t.total * rate)))


def bank_lines(doc, compact_rows=False):
    """The vendor's account as a payment block prints it."""
    rng, L, v, pay = doc.rng, doc.L, doc.vendor, doc.pay
    lines = []
    country = doc.loc.country
    if pay["ibans"]:
        first = pay["ibans"][0]
        if country == "GB" and chance(rng, 0.4):
            lines.append("Sort code: %s-%s-%s   Account no: %s" % (first[8:10], first[10:12], first[12:14], first[14:]))
        lines.append("IBAN" + rng.choice([": ", " ", ": "]) + iban_text(doc, first) +
                     (("   BIC: " + v.bic) if compact_rows else ""))
        if not compact_rows and chance(rng, 0.8):
            lines.append(rng.choice(["BIC: ", "SWIFT/BIC: ", "BIC ", "SWIFT: "]) + v.bic)
        for other in pay["ibans"][1:]:
            lines.append(rng.choice(L["second_account"]) + " IBAN " + iban_text(doc, other))
            doc.feature("two vendor accounts")
    elif pay.get("bank_style") == "domestic" and pay.get("show_bank"):
        digits = lambda n: "".join(str(rng.randrange(10)) for _ in range(n))  # noqa: E731
        if country == "US":
            lines.append("Routing (ABA): %s   Account: %s" % (aba_routing(rng), digits(10)))
        elif country == "AU":
            lines.append("BSB: %s-%s   Account: %s %s" % (digits(3), digits(3), digits(4), digits(4)))
        elif country == "CA":
            lines.append("Transit: %s  Institution: %s  Account: %s" % (digits(5), digits(3), digits(7)))
    return lines


def payment_block(doc, accounts=True):
    """Bank details under the summary; without accounts (the footer prints
    them) only what concerns the customer."""
    rng, L, v, pay = doc.rng, doc.L, doc.vendor, doc.pay
    b, base = Block(), doc.geo.base - 0.5
    lines = bank_lines(doc) if accounts else []
    if lines:
        b.add(rng.choice(L["bank_heading"]), size=base, bold=chance(rng, 0.6))
        if chance(rng, 0.5):
            b.add(rng.choice(L["account_name"]) + ": " + v.name, size=base)
        if chance(rng, 0.6):
            b.add(rng.choice(L["bank"]) + ": " + v.bank, size=base)
        for line in lines:
            b.add(line, size=base)
    if pay.get("customer_iban"):
        b.add(fill(rng.choice(L["customer_iban"]), iban=iban_text(doc, pay["customer_iban"])), size=base)
        doc.feature("customer's own IBAN (direct debit)")
    if doc.loc.country == "US" and chance(rng, 0.3) and not getattr(doc, "issuer", None):
        b.add("Please make checks payable to " + v.name, size=base)
    return b


def footer_band(doc, geo):
    """Small columns across the foot of the page: address, contact, register
    and tax numbers, bank."""
    rng, L, v = doc.rng, doc.L, letterhead(doc)
    size = rng.choice([6.5, 7, 7.5])
    cols = []
    cols.append([v.name, v.street, v.town])
    contact = contact_lines(doc, v, False)
    if contact:
        cols.append(contact)
    reg = []
    if chance(rng, 0.6):
        reg.append(fill(rng.choice(L["reg"]), reg=v.register, court=v.town.split()[-1], city=v.town.split()[-1],
                        addr=v.street + ", " + v.town, mersis="0" + v.register.rjust(15, "0")[-15:]))
    if chance(rng, 0.5):
        reg.append(fill(rng.choice(L["director"]), name=v.person))
    if letterhead_ids_shown(doc) and doc.style["tax_id_place"] == "footer":
        reg.extend(tax_id_lines(doc, v))
    if getattr(v, "group_note", None):
        reg.append(v.group_note)
    if reg:
        cols.append(reg)
    if getattr(doc, "issuer", None):
        # The issuer's own account, for what is paid to it: not the vendor's.
        bank = ["IBAN " + iban_text(doc, v.ibans[0]), "BIC " + v.bic] if v.ibans else []
        if bank:
            cols.append([v.bank] + bank)
    elif doc.style["bank_place"] in ("footer", "both"):
        bank = bank_lines(doc, compact_rows=chance(rng, 0.5))
        if bank:
            cols.append([v.bank] + bank)
    doc.feature("footer %d columns" % len(cols))
    return Band(place_columns(cols, size, geo), gap=0, kind="footer")


def place_columns(cols, size, geo):
    """Columns of lines spread across the page; when they do not fit side by
    side even in a smaller print, the second half goes under the first."""
    for points in (size, 6, 5.5):
        blocks = [Block() for _ in cols]
        for b, col in zip(blocks, cols):
            for line in col:
                b.add(line, size=points)
        widths = [b.extent()[1] for b in blocks]
        spare = geo.width - sum(widths)
        if spare >= 12 * (len(cols) - 1):
            gap = spare / (len(cols) - 1) if len(cols) > 1 else 0
            xs = [geo.left + sum(widths[:k]) + gap * k for k in range(len(cols))]
            return list(zip(xs, blocks))
    half = (len(cols) + 1) // 2
    stacked = [cols[k] + [""] + (cols[k + half] if k + half < len(cols) else []) for k in range(half)]
    return place_columns(stacked, 6, geo)


def slip_block(doc, geo):
    """A payment slip at the foot: the amount to pay and the account again."""
    rng, L, v, t = doc.rng, doc.L, doc.vendor, doc.t
    b, w = Block(), geo.width
    amount = doc.amt(t.to_pay, "total")
    if doc.loc.country == "CH" and doc.cur in ("CHF", "EUR"):
        # The Swiss QR-bill payment part groups thousands with a space.
        words = (["Empfangsschein", "Zahlteil", "Konto / Zahlbar an", "Zahlbar durch", "Währung", "Betrag"]
                 if doc.lang == "de" else
                 ["Receipt", "Payment part", "Account / Payable to", "Payable by", "Currency", "Amount"])
        qr_amount = "{:,.2f}".format(abs(t.to_pay) * (-1 if doc.neg else 1)).replace(",", " ")
        b.add((0, "- " * 30), size=6)
        b.add((0, words[0]), (180, words[1]), size=10, bold=True)
        b.add((0, words[2]), (330, words[2]), size=7, bold=True)
        for line in [iban_text(doc, doc.pay["ibans"][0]), v.name, v.street, v.town]:
            b.add((0, line), (330, line), size=8)
        if doc.buyer:
            b.add((0, words[3]), (330, words[3]), size=7, bold=True)
            b.add((0, doc.buyer.name), (330, doc.buyer.name), size=8)
        if chance(rng, 0.6):
            reference = qr_reference(rng)
            b.add((330, "Referenz" if doc.lang == "de" else "Reference"), size=7, bold=True)
            b.add((330, reference), size=8)
            doc.extra_known.append(("document_number", reference.replace(" ", ""), "QR-bill reference"))
        if chance(rng, 0.6):
            b.add((330, "Zusätzliche Informationen" if doc.lang == "de" else "Additional information"), size=7,
                  bold=True)
            b.add((330, ("Rechnung " if doc.lang == "de" else "Invoice ") + doc.number), size=8)
        b.add((0, words[4]), (60, words[5]), (180, words[4]), (240, words[5]), size=7, bold=True)
        b.add((0, doc.cur), (60, qr_amount), (180, doc.cur), (240, qr_amount), size=9)
        doc.feature("QR-bill payment part")
        return b
    slip = L["slip"]
    b.add((0, "- " * 40), size=6)
    b.add(rng.choice(slip["heading"]), size=9, bold=True)
    b.add((0, v.name), size=8)
    b.add((0, rng.choice(slip["number"]) + sep(doc) + " " + doc.number),
          (w / 2, rng.choice(slip["amount"]) + sep(doc) + " " + amount), size=9)
    customer = next((value for key, _, value in doc.ref_values if key == "customer_no"), None)
    if customer or chance(rng, 0.4):
        b.add((0, rng.choice(doc.L["date"]["invoice"]) + sep(doc) + " " + doc.date(doc.issue)),
              (w / 2, (rng.choice(doc.L["customer_no"]) + sep(doc) + " " + customer) if customer else ""), size=8)
    if doc.pay["ibans"]:
        b.add((0, "IBAN " + iban_text(doc, doc.pay["ibans"][0])), (w / 2, "BIC " + v.bic), size=8)
    if doc.lang == "en" and chance(rng, 0.5):
        b.add((0, rng.choice(slip["enclosed"]) + ": ________"), size=8)
    doc.feature("payment slip repeats the amount")
    return b


def qr_reference(rng):
    """A Swiss QR reference: 26 digits and a recursive modulo-10 check digit, in groups."""
    digits = "%026d" % rng.randrange(10 ** 20, 10 ** 26)
    table, carry = [0, 9, 4, 6, 8, 2, 7, 1, 3, 5], 0
    for ch in digits:
        carry = table[(carry + int(ch)) % 10]
    full = digits + str((10 - carry) % 10)
    return full[:2] + " " + " ".join(full[i:i + 5] for i in range(2, 27, 5))


def page_header_band(doc, geo):
    """The top of a following page: who, which document, which page."""
    rng = doc.rng
    title = doc.style["title"]
    if "{number}" not in title:
        title += " {number}"
    title = fill(title, number=doc.number, date=doc.date(doc.issue))
    page = fill(rng.choice(doc.L["page"]), n="2", m=PAGES)
    # Following pages repeat who, which paper and often its number and date under their labels.
    number = labelled(doc, rng.choice(doc.L["number"][doc.kind]), doc.number) if doc.number else ""
    date = labelled(doc, rng.choice(doc.L["date"][doc.kind]) or "", doc.date(doc.issue))
    text = rng.choice(["{v} · {t} · {p}", "{t} - {p}", "{v}   {t}   {d}   {p}", "{n}   {dl}   {p}",
                       "{v}   {n}   {dl}   {p}"]).format(v=getattr(letterhead(doc), "group_line", None) or letterhead(doc).name, t=title, p=page, d=doc.date(doc.issue),
                                                          n=number, dl=date)
    doc.feature("page 2 repeats the header")
    # A long name, title and dates print smaller, as a template shrinks its running head.
    size = 8
    while size > 5.5 and geo.left + measure(text, size) > geo.right + geo.left - 8:
        size -= 0.5
    return Band([(geo.left, Block().add(text, size=size))], gap=14)


# --- arrangement ----------------------------------------------------------------------

PAGE_SIZES = {"A4": (595, 842), "LETTER": (612, 792)}


def choose_style(doc):
    rng = doc.rng
    s = doc.style = {}
    s["colon"] = weighted(rng, [(":", 65), ("", 25), (" :", 10)]) if doc.lang != "tr" else \
        weighted(rng, [(":", 60), (" :", 30), ("", 10)])
    s["top"] = weighted(rng, [("vendor_left", 40), ("vendor_right", 25), ("logo_then_vendor", 12),
                              ("footer_only", 8), ("title_first", 15)])
    s["address"] = weighted(rng, [("cust_left_hdr_right", 38), ("hdr_left_cust_right", 14),
                                  ("cust_then_hdr", 22), ("hdr_then_cust", 16), ("bill_ship_then_hdr", 10)])
    s["header"] = weighted(rng, [("lines", 30), ("kv", 30), ("grid", 20), ("inline", 8), ("two_col", 12)])
    s["summary"] = weighted(rng, [("cols", 40), ("right_labels", 20), ("colon", 12), ("wide", 18), ("row", 10)])
    s["tax_with_base"] = chance(rng, 0.15)
    s["tax_id_place"] = weighted(rng, [("vendor", 45), ("footer", 40), ("header", 7), ("bottom", 8)])
    s["bank_place"] = weighted(rng, [("body", 50), ("footer", 35), ("both", 15)])
    s["page_ref"] = chance(rng, 0.12)
    s["return_line"] = doc.loc.lang == "de" and chance(rng, 0.5)
    # Canada's taxes share one base: a table by rate would add it up twice.
    s["breakdown"] = (len(doc.t.taxes) > 1 and chance(rng, 0.3) or chance(rng, 0.05)) and \
        not any(tax.name for tax in doc.t.taxes)
    s["carry"] = chance(rng, 0.7)
    s["force_break"] = chance(rng, 0.05)
    if doc.t.gross_pricing or "no_tax" in doc.flags:
        s["breakdown"] = s["breakdown"] and doc.t.gross_pricing and chance(rng, 0.5)
    if not doc.priced:
        s["breakdown"] = s["carry"] = False
    if s["summary"] == "row" and [r for r, _ in doc.summary] not in (["net", "tax", "total"],
                                                                   ["net", "tax", "tax", "total"]):
        s["summary"] = "cols"
    if doc.role == "cols_row" and len(doc.summary) <= 5:
        s["summary"] = "row"
    s.update(getattr(doc, "style_overrides", {}))
    if s["top"] == "footer_only":
        s["tax_id_place"] = "footer" if s["tax_id_place"] == "vendor" else s["tax_id_place"]


def top_bands(doc, geo):
    rng, s = doc.rng, doc.style
    top = s["top"]
    v = letterhead(doc)
    doc.feature("top " + top)
    with_ids = letterhead_ids_shown(doc) and s["tax_id_place"] == "vendor"
    if top in ("logo_then_vendor",) or (top == "footer_only" and chance(rng, 0.6)):
        v.logo = rng.choice([v.short.split()[0].upper(), v.short.split()[0], v.short.upper()])
        doc.feature("logo word")
    if getattr(v, "group_brand", None):
        v.logo = v.group_brand
    if top == "vendor_left":
        if s["medium"] == "text":
            return [Band([(geo.left, vendor_block(doc, with_ids=with_ids))], gap=10),
                    Band([(geo.left, title_block(doc))], gap=10)]
        title = title_block(doc, align_right=True)
        return [Band([(geo.left, vendor_block(doc, with_ids=with_ids)), (geo.right, title)], gap=18)]
    if top == "vendor_right":
        return [Band([(geo.right, vendor_block(doc, align_right=True, with_ids=with_ids))], gap=14),
                Band([(geo.left, title_block(doc))], gap=10)]
    if top == "logo_then_vendor":
        return [Band([(geo.left, vendor_block(doc, with_ids=with_ids))], gap=16),
                Band([(geo.left, title_block(doc))], gap=10)]
    if top == "title_first":
        return [Band([(geo.left, title_block(doc)), (geo.right, vendor_block(doc, align_right=True,
                                                                                with_ids=with_ids))], gap=18)]
    # footer_only: the letterhead is an image, or a logo word only
    bands = []
    if v.logo:
        bands.append(Band([(geo.left, Block().add(v.logo, size=20, bold=True))], gap=14))
    bands.append(Band([(geo.left, title_block(doc))], gap=10))
    return bands


def address_bands(doc, geo):
    rng, s = doc.rng, doc.style
    pairs = header_pairs(doc)
    half = geo.width * rng.choice([0.5, 0.55, 0.6])
    arrangement = s["address"] if doc.buyer else "hdr_only"
    hstyle = s["header"]
    if arrangement in ("cust_left_hdr_right", "hdr_left_cust_right") and hstyle in ("grid", "two_col", "inline"):
        hstyle = "kv"
        s["header"] = hstyle
    doc.feature("address " + arrangement)
    narrow = geo.width - half
    if arrangement == "hdr_only":
        return [Band([(geo.left, header_block(doc, pairs, hstyle, geo.width))], gap=14)]
    cust = customer_block(doc)
    if s["return_line"]:
        cust.rows[:0] = return_line(doc).rows
        doc.feature("return address line")
    hdr_w = narrow if arrangement in ("cust_left_hdr_right",) else half - 20
    if arrangement == "cust_left_hdr_right":
        return [Band([(geo.left, cust), (geo.left + half, header_block(doc, pairs, hstyle, narrow))], gap=16)]
    if arrangement == "hdr_left_cust_right":
        return [Band([(geo.left, header_block(doc, pairs, hstyle, hdr_w)), (geo.left + half, cust)], gap=16)]
    if arrangement == "cust_then_hdr":
        return [Band([(geo.left, cust)], gap=12), Band([(geo.left, header_block(doc, pairs, hstyle, geo.width))],
                                                        gap=14)]
    if arrangement == "hdr_then_cust":
        return [Band([(geo.left, header_block(doc, pairs, hstyle, geo.width))], gap=12), Band([(geo.left, cust)],
                                                                                               gap=14)]
    # bill to and ship to side by side, then the header
    return [Band([(geo.left, cust), (geo.left + half, ship_block(doc))], gap=12),
            Band([(geo.left, header_block(doc, pairs, hstyle, geo.width))], gap=14)]


def body_bands(doc, geo):
    rng, s = doc.rng, doc.style
    if not doc.priced:
        from papers import body_bands as paper_body
        return paper_body(doc, geo)
    bands = []
    intro = rng.choice(doc.L["intro"][doc.kind])
    if intro and chance(rng, 0.4):
        bands.append(Band([(geo.left, Block().add(intro, size=doc.geo.base))], gap=8))
    if getattr(doc, "ledger_class", None) == "account":
        from ledger import account_band
        bands.append(account_band(doc, geo))
    import billing
    import contract
    import trade
    bands.extend(trade.before_items(doc, geo))
    bands.extend(billing.before_items(doc, geo))
    bands.extend(contract.before_items(doc, geo))
    from overleaf import split_items
    bands.extend(split_items(doc, items_bands(doc, geo)))
    bands[-1].gap = 10
    if s["force_break"]:
        bands.append(Band([], gap=0, kind="break"))
        doc.feature("summary on the next page")
    if s["breakdown"]:
        bands.append(Band([(geo.left, breakdown_block(doc, geo))], gap=6))
    bands.extend(trade.before_summary(doc, geo))
    bands.extend(billing.before_summary(doc, geo))
    bands.extend(contract.before_summary(doc, geo))
    bands.append(Band([(geo.left, summary_block(doc, geo, s["summary"]))], gap=12))
    bands.extend(trade.after_summary(doc, geo))
    bands.extend(billing.after_summary(doc, geo))
    if getattr(doc, "second", None):
        from stapled import second_band
        bands.append(second_band(doc, geo))
    if getattr(doc, "ledger_class", None) == "instalments":
        from ledger import instalment_band
        bands.append(instalment_band(doc, geo))
    if letterhead_ids_shown(doc) and s["tax_id_place"] == "bottom":
        bands.append(Band([(geo.left, Block().add("   ".join(tax_id_lines(doc, letterhead(doc))),
                                                  size=doc.geo.base - 1))], gap=8))
    notes = notes_block(doc)
    if notes.rows:
        bands.append(Band([(geo.left, notes)], gap=10))
    pay = payment_block(doc, accounts=s["bank_place"] in ("body", "both"))
    if pay.rows:
        bands.append(Band([(geo.left, pay)], gap=10))
    if doc.pay.get("slip") and (doc.pay["ibans"] or doc.loc.country == "US"):
        bands.append(Band([(geo.left, slip_block(doc, geo))], gap=10, kind="slip"))
    return bands


def paginate(doc, geo, layout, bands, top, bottom):
    """Breaks the bands into pages; an item table cut by a break carries
    its running sum to the next page where the document does so."""
    from overleaf import carried_words, grid_head
    rng = doc.rng
    pages, page, y = [], [], top
    running = Decimal(0)
    grid = getattr(doc, "overleaf_class", None) == "continued"
    for i, band in enumerate(bands):
        if band.kind == "break" or y - band.height < bottom:
            # A break the items go on after (amount set) carries their sum as one by the page's end does.
            cut = (band.kind == "item" or band.kind == "break" and band.amount is not None) and doc.style["carry"]
            if page:
                if cut:
                    label = carried_words(doc, True) if grid else rng.choice(doc.L["carried"])
                    page.append(Band([(geo.left, Block().add((0, label), (geo.width, doc.amt(running, "item"), "r"),
                                                             size=doc.geo.base))], gap=0))
                    if grid:
                        page.append(Band([(geo.left, Block().add(doc.overleaf.choice(doc.L["continued"]),
                                                                 size=doc.geo.base - 1))], gap=0))
                pages.append(page)
            page = [grid_head(doc, geo, running) if grid else page_header_band(doc, geo)]
            y = top - page[0].height - page[0].gap
            if cut:
                label = carried_words(doc, False) if grid else rng.choice(doc.L["brought"])
                carried = Band([(geo.left, Block().add((0, label), (geo.width, doc.amt(running, "item"), "r"),
                                                       size=doc.geo.base))], gap=4)
                page.append(carried)
                y -= carried.height + carried.gap
                doc.feature("items carried to page 2")
            if band.kind == "break":
                continue
        page.append(band)
        y -= band.height + band.gap
        if band.kind == "item":
            running += band.amount
    if page:
        pages.append(page)
    layout.pages = pages
    if len(pages) > 1:
        doc.feature("%d pages" % len(pages))


def compose(doc, medium="pdf"):
    """The document laid out for a medium: pdf (also scans), text or html."""
    rng = doc.rng
    if doc.kind == "receipt":
        from receipt import compose_receipt
        return compose_receipt(doc, medium)
    size = PAGE_SIZES[doc.loc.page]
    margin = rng.choice([36, 42, 50, 57, 64, 72])
    doc.geo = geo = Geo(margin, size[0] - margin, rng.choice([8.5, 9, 9.5, 10]))
    choose_style(doc)
    doc.style["medium"] = medium
    if medium == "text":
        # A plain-text body keeps to one column.
        doc.style.update(top="vendor_left", address=rng.choice(["cust_then_hdr", "hdr_then_cust"]),
                         summary=rng.choice(["cols", "colon", "wide"]))
        if doc.style["header"] in ("grid", "two_col"):
            doc.style["header"] = "lines"
    layout = Layout(size=size, margin=margin, medium=medium, rules=chance(rng, 0.5))
    layout.font = weighted(rng, [("DejaVu", 50), ("DejaVuSerif", 15), ("DejaVuCondensed", 12), ("Helvetica", 15),
                                 ("Times", 8)])
    seller = [Band([(geo.left, party_block(doc, doc.party_label))], gap=12)] if doc.role == "marketplace" else []
    bands = fit_to_page(unclash(top_bands(doc, geo) + address_bands(doc, geo) + seller + body_bands(doc, geo)), geo,
                        size[0])
    need_footer = doc.style["top"] == "footer_only" or doc.style.get("footer") or doc.style["tax_id_place"] == "footer" or \
        doc.style["bank_place"] in ("footer", "both") or chance(rng, 0.5)
    footer = footer_band(doc, geo) if need_footer else None
    layout.footer = footer
    bottom = 40 + (footer.height + 12 if footer else 0)
    paginate(doc, geo, layout, bands, size[1] - margin * 0.8, bottom)
    if getattr(doc, "delivery", None) and medium == "pdf":
        from stapled import delivery_page
        layout.pages.append(delivery_page(doc, geo))
    doc.feature("font " + layout.font)
    check_bounds(layout)
    return layout
