// The window in high precision, kept in step with the settings. While doubles resolve the
// window, every zoom is the settings' own arithmetic in doubles and the deep window is
// their exact decimal expansion; past that, zooms and the map/set toggle are computed on
// the deep window and the settings take its nearest doubles (which the Numbers box shows).
#pragma once
#include <cstdint>

#include "engine/deepview.h"
#include "ui/zoom.h"

namespace vesper {

struct Session;

// Where the settings' window is neither the deep window's nearest doubles nor the window
// it was derived from (typed into the Numbers box, loaded, set by a type's defaults), the
// deep window becomes the settings' doubles exactly. A limit other than the wide one's
// 16-bit stand-in (typed) drops the wide one.
void syncDeepWindow(Session& session);

// Makes `view` the window: the settings take its nearest doubles, and the wide limit.
void setDeepWindow(Session& session, const DeepView& view);

// After a parameter file was read (and its mode set): its deep window, when it carries
// one that the screen needs, becomes the window; otherwise the settings' doubles are, with
// the file's wide limit if it has one. A file without extension lines has no wide limit.
void adoptLoadedWindow(Session& session, const DeepView* loaded);

// The zooms of the keyboard's box and of the mouse, on the session's window.
void zoomSessionToRectangle(Session& session, const ZoomRect& rect);
void zoomSessionAbout(Session& session, int x, int y, double factor, bool centre);

// The map/set toggle; false, changing nothing, for a type without a partner.
bool toggleSessionMapSet(Session& session);

// The iteration limit in force: the wide one when set, else the settings' own.
int64_t iterationLimit(const Session& session);

// Doubles the limit (up to 2^31-1); past 32767 it is kept as the wide limit and the
// settings hold 32767. False, changing nothing, when it cannot grow.
bool doubleIterationLimit(Session& session);

}  // namespace vesper
