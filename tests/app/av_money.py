"""Money written into a saved game's AV.DAT the way the game checks it on loading."""
import struct


def set_cash(av_path, cash, aktiva=None):
    """Stores the cash (units of 10 DM), and when given the balance sheet's twelve aktiva, in AV.DAT
    with the check value the game tests on loading."""
    av = bytearray(open(av_path, "rb").read())
    struct.pack_into("<i", av, 5044, cash)
    for column in range(12) if aktiva is not None else []:
        struct.pack_into("<i", av, 5072 + 20 * column, aktiva)

    def s8(value):
        return value - 256 if value > 127 else value

    remainder = int(cash - int(cash / 10000) * 10000)  # keeps the sign of the cash
    check_value = (struct.unpack_from("<H", av, 6)[0] % 10 + struct.unpack_from("<H", av, 52)[0] +
                   struct.unpack_from("<H", av, 10)[0] + s8(av[25]) + s8(av[21]) + remainder)
    struct.pack_into("<H", av, 70, check_value & 0xFFFF)
    open(av_path, "wb").write(av)
