// The DRAM test configuration: a DRAM controller without refresh behind an
// address register and an auto-incrementing data register for each
// direction.
//
//   0x30     the PCI-interface control register: initialisation cycles
//            count only while it holds 3, which starts the design
//   0x20000  write: one initialisation cycle; the DRAM answers after eight
//   0x20004  write address, in words (reads back)
//   0x20008  write data; each write stores one word and steps the address
//   0x2000c  read address, in words (reads back)
//   0x20020  read data; each read returns one word and steps the address
#include "sim.h"

namespace {

class DramTest : public Design {
public:
    bool read32(SimBoard& board, uint32_t offset, uint32_t& value) override {
        switch (offset) {
            case 0x20004: value = write_address_; return true;
            case 0x2000c: value = read_address_; return true;
            case 0x20020:
                value = ready() ? board.dram.read(read_address_, sim_now()) : ~0u;
                read_address_ = (read_address_ + 1) & (Dram::WORDS - 1);
                return true;
        }
        return false;
    }

    bool write32(SimBoard& board, uint32_t offset, uint32_t value) override {
        switch (offset) {
            case 0x20000:
                if (!ready() && board.pci.start == 3) init_cycles_++;
                return true;
            case 0x20004: write_address_ = value & (Dram::WORDS - 1); return true;
            case 0x20008:
                if (ready()) board.dram.write(write_address_, value, sim_now());
                write_address_ = (write_address_ + 1) & (Dram::WORDS - 1);
                return true;
            case 0x2000c: read_address_ = value & (Dram::WORDS - 1); return true;
        }
        return false;
    }

private:
    bool ready() const { return init_cycles_ >= 8; }

    uint32_t write_address_ = 0;
    uint32_t read_address_ = 0;
    int init_cycles_ = 0;
};

}  // namespace

std::unique_ptr<Design> make_dram_test() { return std::make_unique<DramTest>(); }
