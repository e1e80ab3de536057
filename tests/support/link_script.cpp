#include "tests/support/link_script.h"

#include <cstdio>

#include "platform/serial.h"

void scriptExpect(LinkScript& script, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) script.steps.push_back({ScriptAction::Expect, byte});
}
void scriptExpectBytes(LinkScript& script, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) script.steps.push_back({ScriptAction::Expect, byte});
}
void scriptReply(LinkScript& script, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) script.steps.push_back({ScriptAction::Reply, byte});
}
void scriptReplyBytes(LinkScript& script, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) script.steps.push_back({ScriptAction::Reply, byte});
}
void scriptWait(LinkScript& script, uint32_t milliseconds) {
    script.steps.push_back({ScriptAction::Wait, milliseconds});
}
void scriptAnyBytes(LinkScript& script, uint32_t count) {
    script.steps.push_back({ScriptAction::AnyBytes, count});
}
void scriptWhenAsked(LinkScript& script) { script.steps.push_back({ScriptAction::WhenAsked, 0}); }
bool scriptFinished(const LinkScript& script) {
    return script.next >= script.steps.size() && script.toPc.empty() && script.anyLeft == 0;
}

namespace {

void scriptFail(LinkScript& script, std::string text) {
    if (script.failure.empty())
        script.failure = "after " + std::to_string(script.sent.size()) + " bytes sent: " + std::move(text);
}

// Releases the replies that stand next in the script.
void scriptRelease(LinkScript& script) {
    while (script.next < script.steps.size() && script.steps[script.next].action == ScriptAction::Reply)
        script.toPc.push_back(static_cast<uint8_t>(script.steps[script.next++].value));
}

void scriptSend(LinkScript& script, uint8_t byte, uint32_t baud) {
    script.sent.push_back(byte);
    script.sentBaud.push_back(baud);
    scriptRelease(script);
    if (script.anyLeft > 0) {
        if (--script.anyLeft == 0) ++script.next;
        scriptRelease(script);
        return;
    }
    if (script.next >= script.steps.size()) {
        char text[64];
        std::snprintf(text, sizeof text, "unexpected byte %02X after the end of the script", byte);
        scriptFail(script, text);
        return;
    }
    ScriptStep& step = script.steps[script.next];
    char text[128];
    switch (step.action) {
    case ScriptAction::Expect:
        if (step.value != byte) {
            std::snprintf(text, sizeof text, "expected %02X, got %02X (step %zu)", step.value, byte, script.next);
            scriptFail(script, text);
        }
        ++script.next;
        break;
    case ScriptAction::Wait:
        std::snprintf(text, sizeof text, "expected a wait of %u ms, got byte %02X (step %zu)", step.value, byte,
                      script.next);
        scriptFail(script, text);
        ++script.next;
        break;
    case ScriptAction::AnyBytes:
        script.anyLeft = step.value;
        if (--script.anyLeft == 0) ++script.next;
        break;
    case ScriptAction::Reply:
        break;  // released above
    case ScriptAction::WhenAsked:
        std::snprintf(text, sizeof text, "expected the PC to wait for a byte, got byte %02X (step %zu)", byte,
                      script.next);
        scriptFail(script, text);
        ++script.next;
        break;
    }
    scriptRelease(script);
}

void scriptWaitMs(LinkScript& script, unsigned milliseconds) {
    script.waits.push_back(milliseconds);
    scriptRelease(script);
    if (script.next < script.steps.size() && script.steps[script.next].action == ScriptAction::Wait) {
        if (milliseconds < script.steps[script.next].value) {
            char text[128];
            std::snprintf(text, sizeof text, "waited %u ms, expected at least %u ms (step %zu)", milliseconds,
                          script.steps[script.next].value, script.next);
            scriptFail(script, text);
        }
        ++script.next;
        scriptRelease(script);
    }
}

LinkScript& scriptOf(void* context) { return *static_cast<LinkScript*>(context); }

}  // namespace

void attachLinkScript(SerialPort& port, LinkScript& script) {
    LinePeer peer;
    peer.context = &script;
    peer.send = [](void* context, uint8_t byte, uint32_t baud) { scriptSend(scriptOf(context), byte, baud); };
    peer.ready = [](void* context) {
        scriptRelease(scriptOf(context));
        return !scriptOf(context).toPc.empty();
    };
    peer.take = [](void* context, uint8_t& byte) {
        LinkScript& script = scriptOf(context);
        scriptRelease(script);
        if (script.toPc.empty()) return false;
        byte = script.toPc.front();
        script.toPc.pop_front();
        return true;
    };
    peer.await = [](void* context, uint32_t) {
        LinkScript& script = scriptOf(context);
        if (script.next < script.steps.size() && script.steps[script.next].action == ScriptAction::WhenAsked) {
            ++script.next;
            scriptRelease(script);
            if (!script.toPc.empty()) return PeerWait::Arrived;
        }
        // The script has nothing more to say: a board that never answers.
        script.starved = true;
        return PeerWait::Never;
    };
    peer.dialogueWaitMs = [](void* context, unsigned milliseconds) { scriptWaitMs(scriptOf(context), milliseconds); };
    port.peer = peer;
    port.peerFixed = true;
    port.deviceName = "Testpartner";
}

void detachLinkScript(SerialPort& port) {
    port.peer = LinePeer{};
    port.peerFixed = false;
}
