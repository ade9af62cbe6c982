#!/bin/sh
# Writes an exe's PE checksum into its header, as Microsoft's linker does with /RELEASE and as a
# signer does when it signs, so that a signed exe with its signature removed is the unsigned one
# byte for byte (docs/release.md). This lld has no such option.
# Usage: pe-checksum.sh EXE
set -eu
exe=$1
trap 'rm -f "$exe.new"' EXIT
# The sum of the file's 16-bit words, with the carries folded back in, the checksum field taken
# as 0, plus the file's length. The field is 64 bytes into the optional header, which follows the
# 4-byte signature and the 20-byte file header at the offset that 0x3c holds.
perl -0777 -e '
  binmode STDIN; binmode STDOUT;
  my $image = <STDIN>;
  my $field = unpack("V", substr($image, 0x3c, 4)) + 24 + 64;
  die "pe-checksum.sh: no PE header\n" if substr($image, $field - 88, 4) ne "PE\0\0";
  substr($image, $field, 4) = "\0\0\0\0";
  my $sum = 0;
  $sum = ($sum & 0xffff) + ($sum >> 16) + $_ for unpack("v*", $image . "\0");
  $sum = ($sum & 0xffff) + ($sum >> 16);
  substr($image, $field, 4) = pack("V", $sum + length($image));
  print $image' <"$exe" >"$exe.new"
mv -f "$exe.new" "$exe"
