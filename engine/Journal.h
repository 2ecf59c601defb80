#pragma once
// The journal: the record of the last run, kept in an INI file so that the
// run can be undone, also after a restart. Each run writes it afresh.
//
//   JournalFormat.h   how it is spelled: sections, keys, states, its two formats
//   JournalReader.h   reading it back, whole for the undo or its head only
//   JournalWriter.h   writing a run's journal, and its Finished mark
//   JournalMarker.h   the marks written in place, the undo's among them
//   RunStates.h       what each state means; when the undo is offered at start-up

#include "JournalFormat.h"
#include "JournalMarker.h"
#include "JournalReader.h"
#include "JournalWriter.h"
#include "RunStates.h"
