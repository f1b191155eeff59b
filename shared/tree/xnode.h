#pragma once

#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class nodelistener;

// One node of the instrument tree: a name, a value held as text, owned
// children in schema order, and the listeners told about its changes.
class xnode {
public:
    xnode(std::string name, xnode* parent);
    ~xnode();
    xnode(const xnode&) = delete;
    xnode& operator=(const xnode&) = delete;

    // Takes ownership and appends; returns the child.
    xnode* AddChild(std::unique_ptr<xnode> child);
    xnode* FindChild(std::string_view name) const;
    // The same child, looked for first at child number next, which is left
    // just past the child found: children read in their own order are each
    // found at the first look.
    xnode* FindChild(std::string_view name, std::size_t& next) const
    {
        if (next < children.size()) {
            xnode* candidate = children[next].get();
            if (candidate->firstOfName && candidate->name == name) {
                ++next;
                return candidate;
            }
        }
        return FindChildFrom(name, next);
    }
    std::vector<xnode*> GetChildren() const;
    const std::string& GetName() const { return name; }
    xnode* GetParent() const { return parent; }

    std::string GetValue() const { return value; }
    // Throws xmlError on a locked node unless force is set; stores a differing
    // value and marks the node changed, then tells every value listener.
    void SetValue(std::string_view text, bool force);
    // Store the number's text only when it differs from the value; listeners
    // are told only then, and only when notify is set.
    void SetNumber(double number, bool notify);
    void SetNumber(float number, bool notify);
    void SetNumber(std::int16_t number, bool notify);
    void SetIntValue(int number, bool notify);
    // Stores and marks changed; no lock test, no listener.
    void SetValueSilently(const std::string& text);

    // Empty values read as 0; a value that does not start with a number throws.
    double GetDouble() const;
    // Truncated toward zero and clamped to the int range.
    int GetInt() const;
    bool GetBool() const;

    bool TakeChanged();
    void SetAcceptEmpty(bool accept) { acceptEmpty = accept; }
    bool GetAcceptEmpty() const { return acceptEmpty; }
    // 0 read-only (locks the node for good), 1 left out of written text,
    // 2 normal; anything else throws.
    void SetPermission(int newPermission);
    int GetPermission() const { return permission; }
    bool IsLocked() const { return locked; }

    void AddListener(nodelistener* listener);
    void AddCompletionListener(nodelistener* listener);
    void AddListenerToChildren(nodelistener* listener);
    void RemoveListener(nodelistener* listener);
    void RemoveCompletionListener(nodelistener* listener);
    // Tells the value listeners (or the completion listeners) in the order
    // they were added. A listener removed by an earlier one is skipped.
    void NotifyListeners();
    void NotifyCompletionListeners();

    // "(Name value" then the children then ")"; permission 1 writes nothing.
    void Write(std::ostream& out) const;

private:
    // FindChild past a miss at child number next.
    xnode* FindChildFrom(std::string_view name, std::size_t& next) const;
    void StoreIfDifferent(std::string_view text, bool notify);
    void StoreText(std::string_view text);
    void Notify(const std::list<nodelistener*>& list);

    const std::string name;
    std::string value;
    xnode* const parent;
    std::vector<std::unique_ptr<xnode>> children;
    // First child of each name, keyed by a view of the child's own name.
    std::unordered_map<std::string_view, xnode*> childrenByName;
    std::size_t number = 0;
    bool firstOfName = true;
    std::list<nodelistener*> valueListeners;
    std::list<nodelistener*> completionListeners;
    bool acceptEmpty = false;
    bool locked = false;
    int permission = 2;
    bool changed = false;
};

std::ostream& operator<<(std::ostream& out, const xnode* node);
