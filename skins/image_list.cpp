#include "skins/image_list.h"

QImage ImageList::Picture(int) const
{
    return {};
}
