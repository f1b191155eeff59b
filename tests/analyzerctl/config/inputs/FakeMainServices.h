/*
 * Stands in for the main window's services for configuration windows. At construction it builds a
 * tree from the program's schema file, or from a supplied schema text. Replies given through
 * Deliver, ApplyText or ApplyReply are all wrapped in a KV4410 group and applied to that tree. The
 * sending methods only append to sent, so tests inspect what would go out through sent or
 * Commands. Link, timer, file and sensor members return null, zero or empty values, or do nothing.
 */
#pragma once

#include "FluxComputerState.h"
#include "MainServices.h"
#include "StatusServerClient.h"
#include "xnode.h"
#include "xtree.h"
#include "xtreefuncs.h"

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// The main window as a configuration window sees it, on a tree of its own
// without a link: records what is sent and applies what is applied.
class FakeMainServices : public MainServices {
public:
    // One recorded outgoing command. SendAndWait keeps its onReply callback here without calling
    // it.
    struct Sent {
        std::string command;
        std::string expectedReply; // empty for SendCommand
        bool raw = false;
        std::function<void()> onReply;
    };

    // The program's schema, or schemaText when one is given.
    explicit FakeMainServices(ModelKind kind, const std::string& schemaText = {}) : kind(kind)
    {
        std::string text = schemaText;
        // With no schemaText, the schema is read whole from the DTD in the resources directory.
        if (text.empty()) {
            std::ifstream in(KV_RESOURCES_DIR "/4410tree.dtd");
            std::ostringstream all;
            all << in.rdbuf();
            text = all.str();
        }
        std::istringstream schema(text);
        tree = xtreefuncs::BuildTree(schema);
        // A schema that builds no tree, for example from an unreadable file, throws here, so no
        // test runs against a null tree.
        if (!tree)
            throw std::runtime_error("no tree");
    }

    // One reply line from the instrument.
    void Deliver(const std::string& line)
    {
        // Copied because ApplyReply rewrites its argument in place.
        std::string text = line;
        ApplyReply(text, false);
    }
    std::string Value(const char* path) const { return tree->Query(path)->GetValue(); }

    xtree* GetTree() const override { return tree.get(); }
    ConfigFiles* GetConfigFiles() const override { return nullptr; }
    ModelKind GetModelKind() const override { return kind; }
    ConnectionKind GetConnectionKind() const override { return ConnectionEthernet; }
    FluxComputerState& GetFluxState() override { return flux; }
    StatusServerClient& GetStatusClient() override { return statusClient; }
    void RequestDisconnect() override {}
    void SendAndWait(const std::string& command, const std::string& expectedReply, std::function<void()> onReply,
                     unsigned) override
    {
        // Recorded as not raw; the expected reply is kept but never matched against anything.
        sent.push_back({command, expectedReply, false, std::move(onReply)});
    }
    void SendCommand(const std::string& command, bool raw) override
    {
        sent.push_back({command, {}, raw, {}});
        // The hook runs after recording, so it already sees this command at the end of sent.
        if (onSend)
            onSend(command);
    }
    void ApplyReply(std::string& text, bool) override
    {
        // For example, "(KV4420DS(HostName c))" becomes "(KV4410(KV4420DS(HostName c)))", which is
        // why paths read back begin with KV4410. The bool parameter is ignored.
        text = "(KV4410" + text + ")";
        tree->ApplyText(text.c_str(), true);
    }
    void ApplyText(const char* text) override
    {
        std::string copy = text;
        ApplyReply(copy, false);
    }
    // Only stored; nothing in the fake reads it.
    void SetKeepWaiting(bool keep) override { keepWaiting = keep; }
    // Callers get no timer object.
    std::unique_ptr<SessionTimer> MakeTimer(std::function<void()>) override { return nullptr; }
    std::string GetOrigRs232Config() const override { return {}; }
    std::string GetOrigEnetConfig() const override { return {}; }
    void SetOrigRs232Config(const std::string&) override {}
    void SetOrigEnetConfig(const std::string&) override {}
    float GetPressure() const override { return 0; }
    float GetTemperature() const override { return 0; }
    void SetIntegrationPage(IntegrationPage*) override {}
    void StartIntegration() override {}
    void StopIntegration() override {}

    // Returns just the command strings, in send order, for comparison with a list of strings.
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> commands;
        for (const Sent& one : sent)
            commands.push_back(one.command);
        return commands;
    }

    ModelKind kind;
    std::unique_ptr<xtree> tree;
    FluxComputerState flux;
    // Built from flux, which is declared earlier and so is constructed first.
    StatusServerClient statusClient{flux};
    std::vector<Sent> sent;
    std::function<void(const std::string&)> onSend; // runs as SendCommand is called
    bool keepWaiting = false;
};
