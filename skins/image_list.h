#pragma once

#include <QImage>

// The six skin pictures, numbered from 1, compiled into the program.
class ImageList
{
public:
    // The first frame of picture n; a null image for a number outside 1 to 6.
    QImage Picture(int n) const;
};
