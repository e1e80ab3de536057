// The PC side of the resident monitor: the Mon and eXec commands.
#pragma once

struct Session;

void runMonCommand(Session&);
void runExecCommand(Session&);
