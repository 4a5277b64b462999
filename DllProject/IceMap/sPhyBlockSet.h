// The physical blocks the memory and SFR tables map into.
#pragma once

class C_PhyMemBlk;

struct sPhyBlockSet {
    C_PhyMemBlk* phyMem1 = nullptr; // data RAM
    C_PhyMemBlk* phyMem2 = nullptr; // SFR space and I/O latches
    C_PhyMemBlk* phyMem4 = nullptr; // internal program memory
    C_PhyMemBlk* phyMem5 = nullptr; // external memory
    C_PhyMemBlk* phyMem6 = nullptr; // emulator internal registers
};
