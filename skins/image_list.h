#pragma once

#include <QImage>

// ImageList1: the six skin pictures, numbered from 1, compiled into the program and kept whole
// in their own file formats (JPEG or animated GIF).
class ImageList
{
public:
    // The first frame of picture n; a null image for a number outside 1 to 6.
    QImage Picture(int n) const;
};
