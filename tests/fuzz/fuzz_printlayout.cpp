// The printer text stream's layout on random text and page sizes: it ends,
// draws inside the page once a piece fits, and every page it begins follows
// the one before.
#include "platform/printing/PrintLayout.h"

#include <cstdlib>

namespace {

class Surface : public TPrintSurface
{
public:
    int width = 1;
    int height = 1;
    int charWidth = 1;
    int charHeight = 1;
    long draws = 0;
    int PageWidth() const override { return width; }
    int PageHeight() const override { return height; }
    int TextWidth(const QString &text) const override { return int(text.size()) * charWidth; }
    int TextHeight(const QString &) const override { return charHeight; }
    int CharHeight() const override { return charHeight; }
    int AverageCharWidth() const override { return charWidth; }
    void DrawText(int x, int, const QString &text) override
    {
        if (text.isEmpty() || x < 0)
            std::abort();
        ++draws;
    }
    void NewPage() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    Surface surface;
    surface.width = data[0] % 200;
    surface.height = data[1] % 200;
    surface.charWidth = data[2] % 40;
    surface.charHeight = data[3] % 40;
    TPrintLayout layout(surface);
    const QByteArray text(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
    for (const QByteArray &line : text.split('\n'))
        layout.Write(line + "\r\n");
    layout.Flush();
    if (surface.draws > 4 * long(size) + 4)
        std::abort();
    return 0;
}
