#pragma once

#include <vector>

class QTabWidget;
class QWidget;

// A panel's controls: the child controls of a container in child order, where
// a tab widget's children are its pages, a scroll area's child is its content,
// and compound controls (edits, combo and spin boxes, lists, buttons, labels)
// have none. Windows of their own are not children. Panel state, EnablePanel
// and IsNumeric walk this tree.
std::vector<QWidget*> ChildControls(QWidget* control);

// The tab widget whose page the control is, or null.
QTabWidget* PageControlOf(const QWidget* control);

// The control's Tag: its dynamic property "tag", 0 when unset.
int ControlTag(const QWidget* control);

// Whose rules EnablePanel follows.
enum class PanelRules { Analyzer, Siphon };

// Enables or disables root and the controls below it, but not inside a
// container whose Tag is 1. Windows, tab widgets, their pages and the buttons
// btnCancel, btnClose, btnNextToData, btnPrevToProto, btnNextToMeas and
// btnPrevToData keep their state; btnRestart always ends enabled. Check boxes
// and radio buttons are greyed while disabled; with refire, enabling runs a
// check box's OnClick twice (its state flipped and restored) and a checked
// radio button's OnClick once. siphon's rules have no Tag stop and no
// btnRestart rule, and leave radio buttons' colour and OnClick alone.
void EnablePanel(bool enable, QWidget* root, bool refire, PanelRules rules = PanelRules::Analyzer);

// True when every QLineEdit at or below the control whose Tag is 0 starts
// with a number (C locale; text after the number is ignored).
bool IsNumeric(QWidget* control);
bool AllNumeric(const std::vector<QWidget*>& controls);
