// html_render PAGE WIDTH OUT.png [SIZESET]: lays out a page file (CP1252)
// at the given width through the html window and writes the whole page as
// a PNG. Pictures are found relative to the page's folder. Run it with
// QT_QPA_PLATFORM=offscreen where there is no display.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/render_page.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PAGE WIDTH OUT.png [SIZESET]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    html::tools::RenderOptions options;
    options.width = std::atoi(argv[2]);
    if (argc > 4) options.sizeSet = std::atoi(argv[4]);
    const std::string path = argv[1];
    const size_t slash = path.find_last_of('/');
    options.baseFolder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (options.width < 50) {
        std::fprintf(stderr, "width too small\n");
        return 2;
    }
    const QImage image = html::tools::RenderPage(page, options);
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "cannot render or write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
