#pragma once

#include "nodelistener.h"
#include "xnode.h"
#include "xtree.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Appends "<tag>:<node name>" to a shared log each time it is told.
class RecordingListener : public nodelistener {
public:
    RecordingListener(std::vector<std::string>& log, std::string tag) : log(log), tag(std::move(tag)) {}
    void NodeChanged(xnode* node) override
    {
        if (!muted)
            log.push_back(tag + ":" + node->GetName());
    }

private:
    std::vector<std::string>& log;
    std::string tag;
};

inline std::unique_ptr<xtree> TreeFromSchema(const std::string& schema)
{
    std::istringstream in(schema);
    return xtreefuncs::BuildTree(in);
}

// A small tree with the shape of the instrument's.
class TreeTest : public ::testing::Test {
protected:
    std::unique_ptr<xtree> tree = TreeFromSchema(
        "(KV4410(Data(CO2D)(H2OD))(Outputs(RS232(Baud))(ENet(Freq)))(EmbeddedSW(Version)))");
    xnode* root = tree->GetRoot();
    xnode* data = tree->Query("(KV4410(Data)");
    xnode* co2 = tree->Query("(KV4410(Data(CO2D)");
    xnode* h2o = tree->Query("(KV4410(Data(H2OD)");
    std::vector<std::string> log;

    // Value ("v") and completion ("c") listeners on every node of the tree.
    void ListenToAll()
    {
        AddListeners(root);
    }

private:
    std::vector<std::unique_ptr<RecordingListener>> listeners;

    void AddListeners(xnode* node)
    {
        listeners.push_back(std::make_unique<RecordingListener>(log, "v"));
        node->AddListener(listeners.back().get());
        listeners.push_back(std::make_unique<RecordingListener>(log, "c"));
        node->AddCompletionListener(listeners.back().get());
        for (xnode* child : node->GetChildren())
            AddListeners(child);
    }
};
