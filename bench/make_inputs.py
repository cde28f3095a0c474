#!/usr/bin/env python3
"""Writes the varied inputs of the library benchmarks into a folder.

    make_inputs.py OUT_DIR [CORPUS_DIR]

  words.txt  100,000 distinct header values, one a line: encoded words in
             eight charsets (Q and B, one word or several, adjacent or
             between plain text, names and addresses), plain ASCII values
             and values with raw UTF-8, written with Python's own encoders
             (codecs, email.quoprimime, email.base64mime); then every
             encoded-word value of the corpus's top-level headers
  dates.txt  100,000 distinct dates in the mix of forms real mail has (see
             make_date), then every Date value of the corpus
  html_parts every text/html part of the corpus, decoded and converted to
             UTF-8 by Python's email package, each ended by a NUL

The values are made from a fixed seed, so every run writes the same bytes;
a benchmark that reads them sees each value once before it sees any again.
Files already there are kept (delete the folder to make them again).
"""

import email
import email.base64mime
import email.policy
import email.quoprimime
import os
import random
import sys

SOURCE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, SOURCE)
import body_python  # noqa: E402  the corpus split into messages, as body_bench reads it

VALUES = 100_000

# Words of languages written in each charset, the first name being the one
# written in the word (the spellings of the others vary in case).
CHARSETS = {
    "utf-8": ("UTF-8", "utf-8", "Utf-8"),
    "iso-8859-1": ("ISO-8859-1", "iso-8859-1", "latin1"),
    "iso-8859-2": ("ISO-8859-2", "iso-8859-2"),
    "iso-8859-15": ("ISO-8859-15", "iso-8859-15"),
    "iso-8859-9": ("ISO-8859-9", "iso-8859-9"),
    "windows-1250": ("windows-1250", "Windows-1250"),
    "windows-1252": ("windows-1252", "Windows-1252"),
    "iso-8859-16": ("ISO-8859-16", "iso-8859-16"),
}
WORDS = {
    "iso-8859-1": "Grüße aus München schöne Feiertage Bestätigung Ihrer Bestellung für Sie "
                  "Rückfrage Überweisung Café crème déjà vu garçon naïve señor año mañana "
                  "Straße Größe Äpfel Öffnungszeiten Réunion équipe été élève",
    "iso-8859-2": "Zamówienie zostało wysłane Dziękujemy żółć gęślą jaźń Łódź Kraków "
                  "Příliš žluťoučký kůň úpěl ďábelské ódy Szeged Győr őrség Bratislava ľúbiť",
    "iso-8859-15": "Rechnung über 120 € Angebot für 5 € Œuvre cœur Šárka Žofie "
                   "Preis Grüße Ihr Konto",
    "iso-8859-9": "Günaydın İstanbul şehir çiçek ağaç öğrenci Ankara ışık Üsküdar "
                  "toplantı sipariş teşekkürler",
    "windows-1250": "Objednávka číslo byla odeslána Děkujeme Zamówienie Dziękujemy "
                    "Kraków Łódź Győr Szeged žluťoučký kůň „citát“ – pomlčka",
    "windows-1252": "Renée François Crème brûlée „Zitat“ – Gedankenstrich Preis 20 € "
                    "naïve façade Müller Jürgen ‘quoted’ … Œuvre",
    "iso-8859-16": "Bună ziua mulțumesc școală țară București Iași întâlnire săptămână "
                   "Timișoara Brașov Constanța ședință factură",
    "utf-8": "Einladung zur Jahresversammlung am Fünften Привет из Москвы Καλημέρα "
             "κόσμε 日本語のメール 中文邮件 한국어 ✓ done 🎉 party Zażółć gęślą "
             "jaźń Ærøskøbing Ελλάδα שלום مرحبا Straße naïve € 100",
}
ASCII_WORDS = ("Re: Fwd: Quarterly report meeting agenda invoice order shipped update "
               "project status review minutes the of and for new your account notice "
               "week plan team budget draft final").split()
DOMAINS = ("example.org", "example.de", "mail.example.com", "example.fr", "example.pl")


def phrase(rng, charset, low, high):
    """Some words of the charset's languages, among a few plain ones."""
    words = WORDS[charset].split()
    picked = [rng.choice(words) for _ in range(rng.randint(low, high))]
    if rng.random() < 0.3:
        picked.insert(rng.randrange(len(picked) + 1), rng.choice(ASCII_WORDS))
    if rng.random() < 0.4:
        picked.append(str(rng.randrange(100000)))
    return " ".join(picked)


def encoded_word(rng, charset, text):
    """One or more encoded words of text, adjacent, split where a writer
    splits a long text: at most about 40 characters a word."""
    name = rng.choice(CHARSETS[charset])
    letter = rng.choice("QQB")
    pieces, rest = [], text
    while rest:
        cut = len(rest) if len(rest) <= 40 else rest.rfind(" ", 10, 40) + 1 or 40
        pieces.append(rest[:cut])
        rest = rest[cut:]
    words = []
    for piece in pieces:
        data = piece.encode(charset)
        if letter == "Q":
            words.append(email.quoprimime.header_encode(data, name))
        else:
            words.append(email.base64mime.header_encode(data, name))
    return rng.choice((" ", " ", "  ", "\t")).join(words) if len(words) > 1 else words[0]


def address(rng, charset):
    local = rng.choice(("anna", "jan", "info", "support", "m.mueller", "kontakt"))
    mail = f"{local}{rng.randrange(1000)}@{rng.choice(DOMAINS)}"
    name = encoded_word(rng, charset, phrase(rng, charset, 1, 3))
    return f"{name} <{mail}>"


def ascii_value(rng):
    return " ".join(rng.choice(ASCII_WORDS) for _ in range(rng.randint(3, 10))) + \
        f" #{rng.randrange(1000000)}"


def make_value(rng):
    charset = rng.choice(list(CHARSETS))
    shape = rng.random()
    if shape < 0.10:
        return ascii_value(rng)
    if shape < 0.15:  # raw UTF-8, as some writers put it in a header
        return phrase(rng, "utf-8", 2, 6)
    if shape < 0.45:
        return encoded_word(rng, charset, phrase(rng, charset, 2, 10))
    if shape < 0.60:
        prefix = rng.choice(("Re: ", "AW: ", "Fwd: ", "[list] ", "Re: [list] "))
        return prefix + encoded_word(rng, charset, phrase(rng, charset, 2, 8)) + \
            rng.choice(("", "", f" ({rng.randrange(100)})", " ok"))
    if shape < 0.85:
        return address(rng, charset)
    return ", ".join(address(rng, rng.choice(list(CHARSETS))) for _ in range(rng.randint(2, 4)))


def corpus_headers(corpus):
    """The top-level header of every corpus message, parsed by the email
    package without decoding its values."""
    for data in body_python.messages(corpus):
        yield email.message_from_bytes(data, policy=email.policy.compat32)


def one_line(value):
    return " ".join(str(value).split("\n")).replace("\r", "")


def distinct(make, seed):
    """VALUES distinct texts of make(rng), in the order made."""
    rng = random.Random(seed)
    seen, ordered = set(), []
    while len(ordered) < VALUES:
        text = make(rng)
        if text not in seen:
            seen.add(text)
            ordered.append(text)
    return ordered


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="\n") as f:
        f.writelines(line + "\n" for line in lines)


def write_words(path, corpus):
    values = distinct(make_value, 2047)
    for message in corpus_headers(corpus):
        for value in message.values():
            if isinstance(value, str) and "=?" in value:
                values.append(one_line(value))
    write_lines(path, values)


# Numeric zones as most writers put them, and the named ones of older
# writers.
NUMERIC_ZONES = ("+0000", "+0100", "+0200", "-0500", "-0800", "+0530", "+0900", "-0300",
                 "-0700", "+1000", "+0300", "-0400")
NAMED_ZONES = ("GMT", "UT", "UTC", "EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT")
DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def make_date(rng):
    """A date in the mix of forms of real mail: mostly "Tue, 15 Nov 2016
    08:12:31 +0100", some without the day of the week, the seconds or the
    leading zero of the day, some with a named zone or a zone comment, a few
    with a two-digit year."""
    day = rng.randint(1, 31)
    year = rng.randint(1995, 2035)
    zone = rng.choice(NAMED_ZONES) if rng.random() < 0.12 else rng.choice(NUMERIC_ZONES)
    text = f"{day if rng.random() < 0.4 else f'{day:02d}'} {rng.choice(MONTHS)} "
    text += f"{year % 100:02d}" if rng.random() < 0.01 else str(year)
    text += f" {rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}"
    if rng.random() < 0.97:
        text += f":{rng.randint(0, 59):02d}"
    text += " " + zone
    if rng.random() < 0.9:
        text = rng.choice(DAYS) + ", " + text
    if rng.random() < 0.1:
        text += rng.choice((" (CET)", " (CEST)", " (UTC)", " (PST)", " (GMT)"))
    return text


def write_dates(path, corpus):
    dates = distinct(make_date, 2822)
    for message in corpus_headers(corpus):
        value = message.get("Date")
        if isinstance(value, str) and value.strip():
            dates.append(one_line(value).strip())
    write_lines(path, dates)


def write_html_parts(path, corpus):
    pages = []
    for data in body_python.messages(corpus):
        message = email.message_from_bytes(data, policy=email.policy.default)
        for part in message.walk():
            if part.get_content_type() != "text/html":
                continue
            try:
                pages.append(part.get_content())
            except Exception:  # broken parts: the others make the page
                continue
    with open(path, "w", encoding="utf-8", errors="replace", newline="") as f:
        f.writelines(page.replace("\0", "") + "\0" for page in pages)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    corpus = sys.argv[2] if len(sys.argv) == 3 else body_python.default_corpus()
    os.makedirs(out, exist_ok=True)
    for name, write in (("words.txt", write_words), ("dates.txt", write_dates),
                        ("html_parts", write_html_parts)):
        path = os.path.join(out, name)
        if not os.path.exists(path):
            write(path + ".new", corpus)
            os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
