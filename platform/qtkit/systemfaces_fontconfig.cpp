#include "qtkit/systemfaces.h"

#include <fontconfig/fontconfig.h>

// The faces are listed by fontconfig, which holds every name of each font. Qt's hasFamily
// would first have fontconfig resolve the name through every rule of its configuration (about
// a million instructions a name at each start), and take a name mapped onto another face for a
// face the system has.
bool SystemHasFace(const QString& family)
{
    FcPattern* pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool has = fonts && fonts->nfont > 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return has;
}
