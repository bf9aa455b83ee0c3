/*
 * Gathers what changed in one document and tells its observers, and keeps the one active document
 * with a follower list of its own. Changed and the end of the outermost Batch lead to the same
 * delivery: bits collect in m_pending while m_depth is above zero, then go out together. Both
 * lists hold plain pointers, so whoever joins must leave before it is destroyed.
 */
#include "document/DocumentChanges.h"

#include <algorithm>

void DocumentNotifier::Add(DocumentObserver& observer)
{
    if (!Observes(observer)) m_observers.push_back(&observer);
}

void DocumentNotifier::Remove(DocumentObserver& observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), &observer), m_observers.end());
}

bool DocumentNotifier::Observes(const DocumentObserver& observer) const
{
    return std::find(m_observers.begin(), m_observers.end(), &observer) != m_observers.end();
}

void DocumentNotifier::Changed(unsigned changes)
{
    m_pending |= changes;
    if (m_depth > 0 || m_pending == 0) return;
    // Emptied before the calls, so an observer that reports a change itself starts a new notice
    // without these bits.
    const unsigned now = m_pending;
    m_pending = 0;
    // An observer may leave (or another join) while it is told: each of those present at the
    // start is told once, unless it has left by its turn.
    const std::vector<DocumentObserver*> present = m_observers;
    for (DocumentObserver* o : present)
        if (Observes(*o)) o->DocumentChanged(m_document, now);
}

DocumentNotifier::Batch::~Batch()
{
    // Zero adds no bits and only delivers: ChangePicture (1) and ChangeMarks (16) made in a batch
    // arrive as 17, and a batch without changes tells nobody.
    if (--m_notifier.m_depth == 0) m_notifier.Changed(0);
}

namespace {
struct ActiveState {
    CImageDocument* document = nullptr;
    std::vector<ActiveDocumentFollower*> followers;
};
ActiveState& Active()
{
    static ActiveState state;
    return state;
}
} // namespace

CImageDocument* ActiveDocument() { return Active().document; }

void SetActiveDocument(CImageDocument* document)
{
    ActiveState& a = Active();
    if (a.document == document) return;
    // Stored first, so a follower asking ActiveDocument() already gets the new one.
    a.document = document;
    const std::vector<ActiveDocumentFollower*> present = a.followers;
    for (ActiveDocumentFollower* f : present)
        if (std::find(a.followers.begin(), a.followers.end(), f) != a.followers.end())
            f->ActiveDocumentChanged(document);
}

void FollowActiveDocument(ActiveDocumentFollower& follower)
{
    auto& f = Active().followers;
    if (std::find(f.begin(), f.end(), &follower) == f.end()) f.push_back(&follower);
}

void UnfollowActiveDocument(ActiveDocumentFollower& follower)
{
    auto& f = Active().followers;
    f.erase(std::remove(f.begin(), f.end(), &follower), f.end());
}
