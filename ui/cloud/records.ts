// The cloud service's wire records, as far as the app reads them. Other
// fields travel along unchanged; ids and revisions are opaque.

export type CloudId = string | number;

export interface CloudDocument {
  id: CloudId;
  title: string;
  status: string;
  revision: CloudId;
  updated_at: string;
  content?: { kind?: string; file?: string | null; [field: string]: unknown } | null;
  [field: string]: unknown;
}

export type SignatureAssetType =
  | 'personal_signature'
  | 'short_signature'
  | 'initials'
  | 'company_signature'
  | 'company_stamp'
  | 'seal';

export interface SignatureAsset {
  id: CloudId;
  name: string;
  type: SignatureAssetType | string;
  image: string;
  enabled: boolean;
  needs_rendition: boolean;
  [field: string]: unknown;
}

export interface Tenant {
  id: CloudId;
  name: string;
  [field: string]: unknown;
}

export interface Account {
  user: { name: string; email: string; avatar_color?: string | null; [field: string]: unknown };
  tenants: Tenant[];
  tenant_id?: CloudId | null;
  [field: string]: unknown;
}

export interface MfaChallenge {
  mfa_required: true;
  mfa_token: string;
}

export type Session = Account & { session_token: string };
export type LoginAnswer = MfaChallenge | Session;

export interface Placement {
  page: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Fill {
  slot?: string;
  page: number;
  x: number;
  y: number;
  width: number;
  height: number;
  label: string;
  text: string;
  size?: number;
  align?: 'left' | 'right' | string;
}

export interface AskAnswer {
  answer?: string;
  fills?: Fill[];
  missing?: string[];
  applied?: boolean;
  version?: number;
  document?: CloudDocument;
  fill_unavailable?: 'locked' | 'permission' | 'conflict' | string;
  model?: string;
}

export interface FillAnswer {
  document: CloudDocument;
  version: number;
}

export interface SignBody {
  revision: CloudId;
  asset_id: CloudId;
  placements: Placement[];
}

export interface FillBody {
  revision: CloudId;
  fills: Fill[];
}

const EDITABLE = new Set(['draft', 'pending_approval', 'ready', 'approved']);
const GROUPS: Record<string, StatusGroup> = {
  sent: 'awaiting',
  viewed: 'awaiting',
  partially_signed: 'awaiting',
  signed: 'signed',
  completed: 'signed',
  accepted: 'signed',
  cancelled: 'closed',
  expired: 'closed',
  rejected: 'closed',
};

export type StatusGroup = 'draft' | 'awaiting' | 'signed' | 'closed';

/** Documents in any other status are locked against filling. */
export function isEditableStatus(status: string): boolean {
  return EDITABLE.has(status);
}

export function statusGroup(status: string): StatusGroup {
  return Object.hasOwn(GROUPS, status) ? GROUPS[status] : 'draft';
}

/** Its body is a PDF file the service can sign. */
export function isSignable(document: CloudDocument): boolean {
  return document.content?.kind === 'pdf' && !!document.content.file;
}

export function isMfaChallenge(answer: unknown): answer is MfaChallenge {
  return !!answer && typeof answer === 'object' && (answer as { mfa_required?: unknown }).mfa_required === true;
}
