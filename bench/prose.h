// Test texts for the benchmarks: seeded random prose from small word lists,
// in UTF-8 or recoded to another charset with iconv.
#ifndef MAILVIEW_BENCH_PROSE_H
#define MAILVIEW_BENCH_PROSE_H

#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace bench {

// German words, about one in seven with an umlaut or sharp s.
inline const std::vector<const char *> german_words = {
    "ein",       "zu",          "den",     "von",      "im",    "dem",       "nach",
    "bei",       "wie",         "oder",    "aber",     "auch",  "noch",      "wenn",
    "so",        "hat",         "war",     "man",      "kann",  "alle",      "neue",
    "Firma",     "Kunden",      "und",     "der",      "die",   "das",       "ist",
    "nicht",     "mit",         "sich",    "auf",      "eine",  "werden",    "Nachricht",
    "heute",     "morgen",      "Haus",    "Stadt",    "Zeit",  "Jahr",      "wir",
    "sie",       "es",          "für",     "über",     "schön", "Grüße",     "können",
    "müssen",    "würde",       "Straße",  "später",   "Äpfel", "hören",     "Bücher",
    "natürlich", "Gebäude",     "täglich", "Qualität", "Größe", "Übergänge", "Mädchen",
    "zurück",    "Tür",         "Brief",   "Anhang",   "bitte", "Termin",    "nächste",
    "Woche",     "schließlich",
};

// Polish words, for ISO-8859-2 text.
inline const std::vector<const char *> polish_words = {
    "i",         "w",         "nie",     "się",   "na",           "że",        "jest",
    "do",        "to",        "być",     "dzień", "dobry",        "wiadomość", "proszę",
    "dziękuję",  "jutro",     "miasto",  "żółty", "źródło",       "łąka",      "święto",
    "pieniądze", "spotkanie", "tydzień", "środa", "poniedziałek", "załącznik", "list",
};

// Words with the typographic marks windows-1252 adds to Latin-1.
inline const std::vector<const char *> windows_1252_words = {
    "„Angebot“", "–",     "5 €", "Grüße", "‚Preis‘", "…",     "und",     "der",   "die",
    "Mail",      "heute", "für", "über",  "Termin",  "bitte", "nächste", "Woche", "Straße",
};

// Nearly `bytes` bytes of prose in UTF-8: words, sentences, CR LF line breaks
// before 76 columns.
inline std::string prose(const std::vector<const char *> &words, size_t bytes, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string text;
    text.reserve(bytes + 128);
    size_t column = 0;
    bool sentence_start = true;
    while (text.size() < bytes) {
        std::string word = words[random() % words.size()];
        if (sentence_start && word[0] >= 'a' && word[0] <= 'z') word[0] = char(word[0] - 32);
        sentence_start = random() % 9 == 0;
        if (sentence_start) word += random() % 4 ? "." : ",";
        if (column + word.size() + 1 > 72) {
            text += "\r\n";
            column = 0;
        } else if (column > 0) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
    }
    text.resize(text.rfind(' ', bytes)); // whole characters only
    return text;
}

// The UTF-8 text recoded to charset (every character must exist there).
inline std::string recode(const std::string &utf8, const char *charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    std::string out(utf8.size() + 16, '\0');
    char *in = const_cast<char *>(utf8.data()), *o = &out[0];
    size_t inleft = utf8.size(), outleft = out.size();
    if (cd == reinterpret_cast<iconv_t>(-1) ||
        iconv(cd, &in, &inleft, &o, &outleft) == static_cast<size_t>(-1)) {
        std::fprintf(stderr, "cannot recode the prose to %s\n", charset);
        std::exit(1);
    }
    iconv_close(cd);
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

constexpr size_t mib8 = 8u << 20;

} // namespace bench

#endif
