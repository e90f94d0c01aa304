#pragma once

class QLayout;
class QWidget;

namespace bw::platform {

// Takes a child out of sight and out of its parent now, and deletes it once
// control is back in the event loop. For widgets replaced from code that may
// run inside one of their own events (a click that opens what rebuilds them,
// a resize a layout sends while a child's show is under way): deleting them
// there would free an object its caller is still using.
void retireWidget(QWidget* widget);

// Empties a layout: its widgets, and those of the layouts nested in it
// (which belong to the layout's widget, not to them), are retired.
void retireLayoutContents(QLayout* layout);

} // namespace bw::platform
