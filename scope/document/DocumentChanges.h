// What a document tells the windows that show it: after each change, once, the set of what
// changed. The canvas repaints from it, the title, panes and boxes follow it, and the undo
// pane reads the history again.
#pragma once

#include <vector>

class CImageDocument;

enum DocumentChange : unsigned {
    ChangePicture = 1u << 0,     // the pixels or the size of the picture, or the preview shown
    ChangeLayers = 1u << 1,      // shapes or layers
    ChangeCalibration = 1u << 2, // the resolution the rulers and measurements use
    ChangeName = 1u << 3,        // the file name or the untitled name
    ChangeMarks = 1u << 4,       // the modified and layers-changed marks
    ChangeHistory = 1u << 5,     // steps recorded, dropped or moved through
    ChangeClosed = 1u << 6,      // the document goes away: observers forget it
};

class DocumentObserver {
public:
    virtual ~DocumentObserver() = default;
    virtual void DocumentChanged(CImageDocument& document, unsigned changes) = 0;
};

class DocumentNotifier {
public:
    explicit DocumentNotifier(CImageDocument& document) : m_document(document) {}
    DocumentNotifier(const DocumentNotifier&) = delete;
    DocumentNotifier& operator=(const DocumentNotifier&) = delete;

    void Add(DocumentObserver& observer);
    void Remove(DocumentObserver& observer);
    bool Observes(const DocumentObserver& observer) const;
    // Tells every observer now, or when the outermost batch open ends.
    void Changed(unsigned changes);

    // Changes made while one is open reach the observers once, together, when the outermost
    // one ends: an edit that sets the picture, the marks and the history is one notice.
    class Batch {
    public:
        explicit Batch(DocumentNotifier& notifier) : m_notifier(notifier) { ++m_notifier.m_depth; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        DocumentNotifier& m_notifier;
    };

private:
    CImageDocument& m_document;
    std::vector<DocumentObserver*> m_observers;
    unsigned m_pending = 0;
    int m_depth = 0;
};

// The document the user works on: the one whose window was activated or given a new picture
// last; null while none is (the file browser's own view is active, or the last one closed).
// The undo pane follows it.
class ActiveDocumentFollower {
public:
    virtual ~ActiveDocumentFollower() = default;
    virtual void ActiveDocumentChanged(CImageDocument* document) = 0;
};
CImageDocument* ActiveDocument();
// Tells the followers when the document is another than before.
void SetActiveDocument(CImageDocument* document);
void FollowActiveDocument(ActiveDocumentFollower& follower);
void UnfollowActiveDocument(ActiveDocumentFollower& follower);
