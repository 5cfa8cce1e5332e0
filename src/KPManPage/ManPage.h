#pragma once
// The manual page kestrapix(1): a page source from data/ whose fields are filled from the help text and
// from the default hot keys, so that neither is written a second time.

#include "KPHotKeys/KeyboardLayout.h"
#include "KPManPage/HelpText.h"

#include <QString>

#include <expected>
#include <map>
#include <utility>
#include <vector>

namespace kp::ManPage {

// A command and its default key ("Capture area", "Ctrl+Shift+2"); the key is empty when it has none.
using HotKeyRow = std::pair<QString, QString>;

// Plain text set as roff: backslashes and hyphens print as written, and a line cannot start a request.
[[nodiscard]] QString escaped(const QString& text);

// Paragraphs parted by an empty line, as roff paragraphs.
[[nodiscard]] QString paragraphs(const QString& text);

// The help's tables, one section of the page each ("OPTIONS", "CAPTURE ACTIONS, for --capture"), one
// tagged paragraph a row.
[[nodiscard]] QString sections(const HelpText& help);

// The commands a global hot key can start, in the settings' order, with the keys they have by default,
// named as the layout labels them.
[[nodiscard]] std::vector<HotKeyRow> defaultHotKeys(const KeyboardLayout& layout);
[[nodiscard]] QString hotKeys(const std::vector<HotKeyRow>& rows);

// The page source with each "@NAME@" replaced by its field's text; a field the source names but the map
// lacks is an error, so that a misspelt field cannot slip into the page.
[[nodiscard]] std::expected<QString, QString> fill(const QString& source,
                                                   const std::map<QString, QString>& fields);

} // namespace kp::ManPage
