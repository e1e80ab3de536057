// A scripted far end of the serial line for the link and monitor tests: it
// checks every byte the PC sends and answers as the script says.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

struct SerialPort;

// A list of steps the far end works through: Expect checks the PC's next byte,
// Reply makes a byte available to the PC (as soon as the steps before it are
// done), Wait requires the PC's next action to be a wait of at least that many
// milliseconds. Any other byte, or a send where a wait belongs, is a failure.
// WhenAsked holds the replies after it back until the PC waits for a byte (a
// board that answers only after a while, not at once). AnyBytes takes that many
// bytes unchecked.
enum class ScriptAction : uint8_t { Expect, Reply, Wait, AnyBytes, WhenAsked };

struct ScriptStep {
    ScriptAction action;
    uint32_t value;   // the byte, the milliseconds, or (AnyBytes) how many bytes are taken unchecked
};

struct LinkScript {
    std::vector<ScriptStep> steps;
    std::size_t next = 0;
    uint32_t anyLeft = 0;            // bytes still taken unchecked by the current AnyBytes step
    std::deque<uint8_t> toPc;        // replies released so far, not yet received
    std::vector<uint8_t> sent;       // every byte the PC sent
    std::vector<uint32_t> sentBaud;  // the line speed of each sent byte
    std::vector<uint32_t> waits;     // every wait of the PC, in milliseconds
    std::string failure;             // first mismatch; empty while all is well
    bool starved = false;            // the PC waited for a byte the script never sends
};

// Script builders: expect(bytes), reply(bytes), wait(ms).
void scriptExpect(LinkScript&, std::initializer_list<uint8_t> bytes);
void scriptExpectBytes(LinkScript&, const std::vector<uint8_t>& bytes);
void scriptReply(LinkScript&, std::initializer_list<uint8_t> bytes);
void scriptReplyBytes(LinkScript&, const std::vector<uint8_t>& bytes);
void scriptWait(LinkScript&, uint32_t milliseconds);
void scriptAnyBytes(LinkScript&, uint32_t count);
void scriptWhenAsked(LinkScript&);
bool scriptFinished(const LinkScript&);  // every step done, nothing unreceived

// The script becomes the line's far end; it wins over the settings until detached.
void attachLinkScript(SerialPort&, LinkScript&);
void detachLinkScript(SerialPort&);
