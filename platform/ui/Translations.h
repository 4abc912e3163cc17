#pragma once

namespace ui {

// Spanish for the application: QLocale's default (numbers, dates, day and month names) and Qt's
// own texts (file, print and colour dialogs, standard buttons, context menus of the edits).
// The system's locale is kept when it is a Spanish one, so its country's formats stay. Returns
// whether Qt's translation was found; without it the dialogs stay in English and all else works.
bool installSpanish();

} // namespace ui
