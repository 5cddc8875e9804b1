#pragma once
// The search dialog: compare saves, search values, narrow the candidate offsets, print one
// offset's history across saves. It owns the candidate list for as long as it lives.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

#include "diffscan/export_data.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace diffscan {

class SearchDialog : public QDialog {
    Q_OBJECT

public:
    // The dialog's ways out to the user; tests replace them to avoid modal loops.
    struct Hooks {
        // A file-open dialog; an empty result means cancelled.
        std::function<QString(QWidget* parent)> pickFile;
        // A message box with one OK button.
        std::function<void(QWidget* parent, const QString& title, const QString& text)> showMessage;
    };

    explicit SearchDialog(Hooks hooks = {}, QWidget* parent = nullptr);

    // The candidate list; hasCandidateList() is false until a search has made one.
    const CandidateList& candidates() const { return candidates_; }
    bool hasCandidateList() const { return hasCandidateList_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum Action { NoAction = -1, Compare = 0, Value = 1, Exclude = 2, History = 3 };

    // What the controls hold when "Go" is pressed.
    struct Fields {
        int action = NoAction;
        int dataSize = kSizeUnset;  // 1, 2, 4 or unset
        int searchMode = -1;        // 0 new, 1 continue, -1 none
        QString comparePath1, comparePath2, valueText, valuePath, dummyPath1, dummyPath2, targetText;
    };

    void buildControls();
    void enableForAction(int action);
    void pickInto(QLineEdit* edit);
    void addToSlot();
    void go();
    void runCompare(const Fields& fields);
    void runValue(const Fields& fields);
    void runExclude(const Fields& fields);
    void runHistory(const Fields& fields);
    void replaceCandidates(CandidateList list);
    void showCandidates();
    void showHistory(const std::vector<std::int64_t>& values);
    void copyOffsetToTarget(const QString& line);
    void message(const QString& text);
    Fields readFields() const;

    Hooks hooks_;
    CandidateList candidates_;
    bool hasCandidateList_ = false;
    std::array<QString, 10> slotPaths_;

    QListWidget* targetList_ = nullptr;
    QListWidget* historyList_ = nullptr;
    QGroupBox* dataSizeFrame_ = nullptr;
    QGroupBox* searchModeFrame_ = nullptr;
    QButtonGroup* actionGroup_ = nullptr;
    QButtonGroup* sizeGroup_ = nullptr;
    QButtonGroup* modeGroup_ = nullptr;
    QButtonGroup* slotGroup_ = nullptr;
    QLineEdit* comparePath1_ = nullptr;
    QLineEdit* comparePath2_ = nullptr;
    QLineEdit* valueText_ = nullptr;
    QLineEdit* valuePath_ = nullptr;
    QLineEdit* dummyPath1_ = nullptr;
    QLineEdit* dummyPath2_ = nullptr;
    QLineEdit* targetText_ = nullptr;
    QList<QWidget*> compareControls_, valueControls_, dummyControls_, targetControls_;
};

}  // namespace diffscan
