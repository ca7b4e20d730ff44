// What the port session needs of a serial driver besides the operation
// table: the caller's line put behind the port it will open, and the UART
// build's FIFO steps.
#pragma once

#include "serial/port_layer.h"

namespace nb {

class SerialLine;

class SerialDriver {
 public:
  virtual ~SerialDriver() = default;

  // Makes this driver the layer's operation table.
  virtual void Install(PortLayer& layer) = 0;
  // The caller's line goes behind the port of this COM index (0 = COM1),
  // as the driver's defaults say now.
  virtual void ConnectLine(int com_index, SerialLine* line) = 0;
  // For COM3 and COM4 the default address table is used as it stands.
  virtual void UseDefaultTable() {}
  // The UART build turns a 16550A's FIFO on at open and off at close.
  virtual void FifoOn(PortRef) {}
  virtual void FifoOff(PortRef) {}
  // Lets emulated hardware take in what the line delivered.
  virtual void Poll() {}
  // Whether the driver takes the port's IRQ from the settings (NBIRQID),
  // and which IRQs it can serve; one that leaves the interrupt to a
  // resident driver (FOSSIL) takes none.
  virtual bool TakesIrq() const { return false; }
  virtual bool ServesIrq(int /*irq*/) const { return true; }
};

}  // namespace nb
