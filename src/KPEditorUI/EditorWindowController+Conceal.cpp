// How a concealment hides what it covers: chosen on the conceal tool's button, on a selected concealment's
// menu, or by pressing the tool's key again.
#include "KPEditorUI/EditorWindowController.h"

#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/ToolController.h"
#include "KPRender/TextRegionCache.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

namespace kp {
namespace {

QString menuTitle(ConcealMode mode) {
    switch (mode) {
    case ConcealMode::pixelate:
        return QStringLiteral("Pixelate");
    case ConcealMode::blur:
        return QStringLiteral("Blur");
    case ConcealMode::solid:
        return QStringLiteral("Cover");
    case ConcealMode::textOnly:
        return QStringLiteral("Text Only");
    }
    return {};
}

} // namespace

ConcealMode EditorWindowController::concealMode() const {
    const std::optional<Annotation> selected = store_->selectedAnnotation();
    if (const ConcealBody* body = selected ? selected->body.as<ConcealBody>() : nullptr) return body->mode;
    return tools_->concealMode();
}

void EditorWindowController::cycleConcealMode() {
    const auto& modes = allCases<ConcealMode>;
    const ConcealMode current = concealMode();
    std::size_t index = 0;
    while (index < modes.size() && modes[index] != current)
        ++index;
    setConcealMode(modes[(index + 1) % modes.size()]);
}

void EditorWindowController::setConcealMode(ConcealMode mode) {
    // The next concealment drawn hides as the last one chosen did.
    tools_->setConcealMode(mode);
    const std::optional<Annotation> selected = store_->selectedAnnotation();
    const ConcealBody* body = selected ? selected->body.as<ConcealBody>() : nullptr;
    if (body && body->mode != mode) {
        Annotation changed = *selected;
        changed.body = AnyAnnotationBody(ConcealBody(body->rect, mode, body->intensity));
        store_->update(changed, QStringLiteral("Change blur mode"));
    }
    switch (mode) {
    case ConcealMode::pixelate:
        message(QStringLiteral("Pixelate — original pixels discarded"));
        break;
    case ConcealMode::blur:
        message(QStringLiteral("Blur — partially reversible, prefer Pixelate for secrets"));
        break;
    case ConcealMode::solid:
        message(QStringLiteral("Cover — original pixels discarded"));
        break;
    case ConcealMode::textOnly: {
        // Say so when there is nothing to conceal, rather than claim pixels were discarded; the next mode,
        // pixelate, conceals the whole area. A failed search conceals the whole area already.
        bool noText = false;
        if (body) {
            const auto regions = TextRegionCache::shared().regions(body->rect, store_->raster(),
                                                                   TextRegionCache::standardSearch());
            noText = regions && regions->empty();
        }
        message(noText
                    ? QStringLiteral("Text only — no text found in this area; change the mode once more to "
                                     "pixelate all of it")
                    : QStringLiteral("Text only — original pixels discarded"));
        break;
    }
    }
    markStale({Part::canvas, Part::toolbar, Part::status});
}

void EditorWindowController::fillConcealMenu(QMenu& menu) {
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    const ConcealMode current = concealMode();
    for (ConcealMode mode : allCases<ConcealMode>) {
        QAction* item = menu.addAction(menuTitle(mode));
        item->setObjectName(QStringLiteral("conceal-") +
                            QString::fromUtf8(rawValue(mode).data(), qsizetype(rawValue(mode).size())));
        item->setCheckable(true);
        item->setChecked(mode == current);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, mode] { setConcealMode(mode); });
    }
}

void EditorWindowController::addConcealMenu(QToolButton& button) {
    // Built as it opens, so that it checks the mode of what is selected then.
    auto* menu = new QMenu(&button);
    menu->setObjectName(QStringLiteral("concealModes"));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        fillConcealMenu(*menu);
        // A mode picked here is for drawing with: the tool is chosen with it, unless a concealment is
        // selected, which the mode changes.
        for (QAction* item : menu->actions())
            connect(item, &QAction::triggered, this, [this] {
                const std::optional<Annotation> selected = store_->selectedAnnotation();
                if (!selected || !selected->body.as<ConcealBody>()) chooseTool(AnnotationKind::conceal);
            });
    });
    button.setMenu(menu);
    button.setPopupMode(QToolButton::MenuButtonPopup);
}

void EditorWindowController::showAnnotationMenu(const Annotation& annotation, QPoint global) {
    if (!annotation.body.as<ConcealBody>()) return;
    QMenu menu(window());
    menu.setObjectName(QStringLiteral("concealModes"));
    fillConcealMenu(menu);
    menu.exec(global);
}

} // namespace kp
