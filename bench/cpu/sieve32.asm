; A sieve of Eratosthenes over 16384 numbers with 32-bit registers and 32-bit
; addressing, the flags set again with REP STOSD every round. The checksum folds each
; round's count of primes in. "SIEVE32 N" runs N rounds and prints the checksum.
        cpu     386
        org     100h

kSize   equ     16384

start:
%include "rounds.inc"
        xor     ebp, ebp
outer:
        mov     edi, flags
        mov     ecx, kSize / 4
        mov     eax, 01010101h
        rep     stosd
        mov     ebx, 2
        xor     edx, edx
next:
        cmp     byte [ebx + flags], 0
        je      skip
        inc     edx
        lea     eax, [ebx + ebx]
        cmp     eax, kSize
        jae     skip
mark:
        mov     byte [eax + flags], 0
        add     eax, ebx
        cmp     eax, kSize
        jb      mark
skip:
        inc     ebx
        cmp     ebx, kSize
        jb      next
        imul    ebp, ebp, 31
        add     ebp, edx
%include "round_end.inc"

        align   4
flags:  times   kSize db 0
