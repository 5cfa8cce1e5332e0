#pragma once
// The parts every settings pane is built from: a scrolling column of titled sections, each a form with
// its labels in one column, and the dimmed captions under the controls.

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace kp::PaneForm {

// The pane's content column inside a vertical scroll area that fills `pane`.
QVBoxLayout* makeColumn(QWidget* pane);
// A titled section (no title: a plain one) appended to the column.
QFormLayout* addSection(QVBoxLayout* column, const QString& title = {});
// A control without a label, in the field column.
void addField(QFormLayout* form, QWidget* field);
// Small, dimmed, wrapped text in the field column.
QLabel* addCaption(QFormLayout* form, const QString& text);
QLabel* makeCaption(const QString& text);
// Gives every form of the pane the width of the widest label, so the fields of all sections line up.
// Call once the pane is built.
void alignLabelColumns(QWidget* pane);
// The mouse wheel over a pop-up, slider or spin box of `root` that does not have the keyboard focus scrolls
// the pane instead of changing the control; a click gives the control the focus, and the wheel then changes
// it. Call once the controls are built.
void leaveWheelToScrolling(QWidget* root);
// The dimmed text colour of the palette.
void dim(QWidget* widget);

} // namespace kp::PaneForm
