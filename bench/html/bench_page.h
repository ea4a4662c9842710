/*
 * Assembles a synthetic page once, on the first call, and hands out the same string from then on,
 * so the html library and Qt are timed on identical input. The table is built first but appended
 * last; in between, whole sections are added until text and table together reach the size limit,
 * which the last section may overshoot. The string lives until the program ends, so callers may
 * keep its c_str() in html state across runs.
 */
#pragma once
// The benchmark page: 250 KB of prose, preformatted text, lists, 150 form
// fields and a 500-row table, as the content CDs have them.
#include <string>

namespace html_bench {

inline const std::string& Page() {
    static const std::string page = [] {
        std::string s = "<TITLE>Baustellenordnung</TITLE><H1>Sicherheit und Gesundheitsschutz</H1>";
        // The literal breaks off after \xE4 because a hex escape takes in every hex digit that
        // follows, and the f of "ftigte" is one.
        const std::string prose =
            "Der Bauherr hat bei Baustellen, auf denen Besch\xE4" "ftigte mehrerer Arbeitgeber t\xE4tig werden, "
            "einen oder mehrere geeignete <B>Koordinatoren</B> zu bestellen. Die Koordination umfasst die "
            "<I>Planung der Ausf\xFChrung</I> und die Ausf\xFChrung selbst; siehe <A HREF=\"kap2.htm\">Kapitel 2</A> "
            "und die Hinweise zu Gefahrstoffen, Absturzsicherungen und Ger\xFCsten. ";
        std::string table = "<TABLE BORDER=1><TR><TH WIDTH=20%>Nr.<TH WIDTH=45%>Gef\xE4hrdung<TH WIDTH=35%>Ma\xDFnahme";
        for (int r = 1; r < 500; ++r)
            table += "<TR><TD WIDTH=20%>" + std::to_string(r) +
                     "<TD WIDTH=45%>Absturz von hochgelegenen Arbeitspl\xE4tzen<TD WIDTH=35%>Seitenschutz anbringen";
        int fields = 0;
        int section = 0;
        while (s.size() + table.size() < 250000) {
            s += "<H2>Abschnitt " + std::to_string(++section) + "</H2><P>";
            for (int i = 0; i < 6; ++i) s += prose;
            s += "</P><PRE>";
            for (int i = 0; i < 8; ++i)
                s += "Pos. " + std::to_string(i) + "   Ger\x81st   Ma\xE1nahme   \xF2 2,00 m   Abst.  " +
                     std::to_string(i * 7) + "\r\n";
            s += "</PRE><UL>";
            for (int i = 0; i < 6; ++i) s += "<LI>Pr\xFC" "fung der Anschlagpunkte vor Beginn der Arbeiten";
            s += "</UL><OL>";
            for (int i = 0; i < 4; ++i) s += "<LI>Unterweisung der Besch\xE4" "ftigten";
            s += "</OL>";
            // At ten fields a section, the 15th brings numbers 140 to 149; the loop after the
            // sections tops up a page with fewer.
            for (int i = 0; i < 10 && fields < 150; ++i, ++fields)
                s += "Feld " + std::to_string(fields) + ": <INPUT TYPE=text NR=" + std::to_string(fields) +
                     " SIZE=20><BR>";
        }
        while (fields < 150) s += "<INPUT NR=" + std::to_string(fields++) + "><BR>";
        s += table;
        s += "</TABLE><P>Ende der Seite.";
        return s;
    }();
    return page;
}

}  // namespace html_bench
