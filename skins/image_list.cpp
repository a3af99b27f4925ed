#include "skins/image_list.h"

#include <QImageReader>
#include <QString>

#include <iterator>

// The pictures are compiled into the static library zevcore, where the linker would drop their
// unreferenced registration; naming it here keeps it wherever the picture list is linked, and
// registers the files (the icon too) before any window is made.
static const bool g_picturesRegistered = [] {
    Q_INIT_RESOURCE(skins);
    return true;
}();

namespace {

const char *const g_files[] = {
    ":/resources/picture1.jpg", ":/resources/picture2.gif", ":/resources/picture3.gif",
    ":/resources/picture4.jpg", ":/resources/picture5.jpg", ":/resources/picture6.gif",
};

} // namespace

QImage ImageList::Picture(int n) const
{
    if (n < 1 || n > int(std::size(g_files)))
        return {};
    // A skin never animates: only the first frame is read.
    QImageReader reader(QString::fromLatin1(g_files[n - 1]));
    return reader.read();
}
