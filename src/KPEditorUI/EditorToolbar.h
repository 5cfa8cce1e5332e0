#pragma once
// The editor's two toolbars, built from the command table: crop and the tools by their icons on the first,
// the zoom, copy and save items with their labels below. Each item runs its command; validate() enables
// and checks the items as the editor now stands.

#include <QList>
#include <QObject>
#include <QString>

#include <utility>
#include <vector>

class QAction;
class QMainWindow;
class QToolBar;
class QToolButton;

namespace kp {

class EditorParts;

class EditorToolbar final : public QObject {
    Q_OBJECT

public:
    // Adds the bars to the window, whose child the toolbar becomes.
    EditorToolbar(EditorParts& parts, QMainWindow& window);

    // The items by identifier ("crop", "arrow", "zoomIn", ...), in toolbar order.
    [[nodiscard]] QList<QAction*> actions() const;
    [[nodiscard]] QAction* action(const QString& identifier) const;
    void validate();

private:
    void addConcealMenu(QToolButton& button);

    EditorParts& parts_;
    QToolBar* tools_ = nullptr;  // crop and the tools
    QToolBar* output_ = nullptr; // zoom, copy and save
    std::vector<std::pair<QString, QAction*>> items_;
};

} // namespace kp
