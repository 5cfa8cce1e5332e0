// How a concealment hides what it covers: chosen on the conceal tool's button, on a selected concealment's
// menu, or by pressing the tool's key again.
#include "KPEditorUI/EditorCommands.h"

#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/EditorParts.h"
#include "KPEditorUI/EditorRefresh.h"
#include "KPEditorUI/ToolController.h"
#include "KPRender/TextRegionCache.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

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

namespace EditorCommands {

ConcealMode concealMode(const EditorParts& editor) {
    const std::optional<Annotation> selected = editor.store().selectedAnnotation();
    if (const ConcealBody* body = selected ? selected->body.as<ConcealBody>() : nullptr) return body->mode;
    return editor.tools().concealMode();
}

void setConcealMode(EditorParts& editor, ConcealMode mode) {
    DocumentStore& store = editor.store();
    // The next concealment drawn hides as the last one chosen did.
    editor.tools().setConcealMode(mode);
    const std::optional<Annotation> selected = store.selectedAnnotation();
    const ConcealBody* body = selected ? selected->body.as<ConcealBody>() : nullptr;
    if (body && body->mode != mode) {
        Annotation changed = *selected;
        changed.body = AnyAnnotationBody(ConcealBody(body->rect, mode, body->intensity));
        store.update(changed, QStringLiteral("Change blur mode"));
    }
    switch (mode) {
    case ConcealMode::pixelate:
        editor.note(QStringLiteral("Pixelate — original pixels discarded"));
        break;
    case ConcealMode::blur:
        editor.note(QStringLiteral("Blur — partially reversible, prefer Pixelate for secrets"));
        break;
    case ConcealMode::solid:
        editor.note(QStringLiteral("Cover — original pixels discarded"));
        break;
    case ConcealMode::textOnly: {
        // Say so when there is nothing to conceal, rather than claim pixels were discarded; the next mode,
        // pixelate, conceals the whole area. A failed search conceals the whole area already.
        bool noText = false;
        if (body) {
            const auto regions = TextRegionCache::shared().regions(body->rect, store.raster(),
                                                                   TextRegionCache::standardSearch());
            noText = regions && regions->empty();
        }
        editor.note(
            noText ? QStringLiteral("Text only — no text found in this area; change the mode once more to "
                                    "pixelate all of it")
                   : QStringLiteral("Text only — original pixels discarded"));
        break;
    }
    }
    editor.refresh().markStale(
        {EditorRefresh::View::canvas, EditorRefresh::View::toolbar, EditorRefresh::View::status});
}

void fillConcealMenu(EditorParts& editor, QMenu& menu) {
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    const ConcealMode current = concealMode(editor);
    for (ConcealMode mode : allCases<ConcealMode>) {
        QAction* item = menu.addAction(menuTitle(mode));
        item->setObjectName(QStringLiteral("conceal-") +
                            QString::fromUtf8(rawValue(mode).data(), qsizetype(rawValue(mode).size())));
        item->setCheckable(true);
        item->setChecked(mode == current);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, &editor,
                         [&editor, mode] { setConcealMode(editor, mode); });
    }
}

} // namespace EditorCommands

} // namespace kp
